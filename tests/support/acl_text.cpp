/*
 * Reads a path's access ACL and renders it as text, freeing both the ACL and its text before
 * returning.
 */
#include "tests/support/acl_text.h"

#include <sys/acl.h>

namespace testsupport {

std::string aclText(const std::string &path)
{
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    // Any failure to read the ACL reads as "none".
    if (!acl)
        return "none";
    char *text = ::acl_to_text(acl, nullptr);
    std::string result = text ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

} // namespace testsupport
