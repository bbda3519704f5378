/*
 * Writers that all printers share: one writes raw bytes to a stream, and the others put one-line
 * problem reports on err, prefixed with the tool's name.
 */
#include "cli/print/output.h"

namespace cli {

void write(std::FILE *stream, std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

void reportProblem(const Output &output, std::string_view path, std::string_view reason)
{
    write(output.err, "orvane-cli: ");
    write(output.err, path);
    write(output.err, ": ");
    write(output.err, reason);
    write(output.err, "\n");
}

void reportRecovery(const Output &output, const engine::FileRecovery &recovery)
{
    reportProblem(output, recovery.path, recovery.what);
}

} // namespace cli
