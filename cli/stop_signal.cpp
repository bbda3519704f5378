#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<int> asked{0};
bool cutShort = false;

void askStop(int signo)
{
    int none = 0;
    if (!asked.compare_exchange_strong(none, signo)) {
        // The other signal, second: leave at once as well.
        ::signal(signo, SIG_DFL);
        ::raise(signo);
        return;
    }
    static const char notice[] = "orvane-cli: stopping after the file in hand; "
                                 "interrupt again to leave at once\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, notice, sizeof notice - 1);
}

} // namespace

void stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = askStop;
    sigemptyset(&action.sa_mask);
    // The second of either signal takes its default action: the process ends.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal()
{
    return asked.load(std::memory_order_relaxed);
}

void noteCutShort()
{
    cutShort = true;
}

int cutShortBy()
{
    return cutShort ? stopSignal() : 0;
}

} // namespace cli
