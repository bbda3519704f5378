#pragma once

#include <string>

namespace testsupport {

// The access ACL of path in its text form, "none" when it cannot be read:
// what a test compares before and after a rewrite.
std::string aclText(const std::string &path);

} // namespace testsupport
