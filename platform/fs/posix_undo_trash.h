#pragma once

namespace platform::undotrash {

// Folders of kept files no longer needed, beside the store, freed by a
// process of their own: prefix and a unique part.
inline constexpr char prefix[] = "undo-trash-";

// Empties and removes every trash folder in parent. Runs in a forked child
// of a process that may have threads: system calls only, no allocation.
void removeAll(int parent);

// Frees the trash of parent in a process of its own, detached (its parent
// exits at once and is waited for), at the lowest priority, holding no
// descriptor but parent's: the kernel's freeing of thousands of inodes is
// work nobody needs to wait for. False when no process could be made.
bool freeAside(int parent);

} // namespace platform::undotrash
