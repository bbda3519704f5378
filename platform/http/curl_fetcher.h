#pragma once

#include "engine/web/url_fetcher.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// The kind of failure of a transfer that ended without an HTTP answer:
// curlCode as libcurl gives it, osErrno its CURLINFO_OS_ERRNO.
engine::web::FetchError fetchErrorOf(int curlCode, long osErrno);

// The engine's fetcher over libcurl's multi interface: every request a
// transfer of one multi handle, all driven from the thread that calls
// wait(), so that many hosts are asked at once without a thread each. The
// proxy comes from the environment as libcurl reads it (http_proxy,
// https_proxy, no_proxy...); certificates are verified. Not thread-safe:
// one thread uses one fetcher.
class CurlFetcher final : public engine::web::UrlFetcher
{
public:
    // userAgent: what each request calls this program ("orvane/3.0").
    explicit CurlFetcher(std::string userAgent);
    ~CurlFetcher() override;
    CurlFetcher(const CurlFetcher &) = delete;
    CurlFetcher &operator=(const CurlFetcher &) = delete;

    void start(const engine::web::FetchRequest &request) override;
    void wait(std::chrono::milliseconds atMost,
              std::vector<engine::web::FetchAnswer> &answers) override;
    std::size_t running() const override { return m_transfers.size(); }

private:
    struct Transfer;

    void collect(std::vector<engine::web::FetchAnswer> &answers);
    // A request that could not be given to libcurl answers at the next wait.
    void unstarted(std::uint64_t id);

    std::string m_userAgent;
    void *m_multi = nullptr; // CURLM, kept out of this header
    std::unordered_map<void *, std::unique_ptr<Transfer>> m_transfers; // by easy handle
    std::vector<engine::web::FetchAnswer> m_unstarted;
};

} // namespace platform
