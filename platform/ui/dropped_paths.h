#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace platform {

// The local paths a drag carries (file URLs), as the file system's bytes,
// in their order: a name that is not UTF-8 comes percent-encoded in its URL
// and keeps its exact bytes. Other URLs are left out.
std::vector<std::string> droppedPaths(const QMimeData *data);

} // namespace platform
