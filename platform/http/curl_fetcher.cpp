/*
 * Runs the engine's HEAD and GET checks as libcurl transfers on one multi handle. start configures
 * an easy handle and keeps its Transfer in m_transfers, keyed by that handle. wait drives all
 * transfers, and collect turns each finished one into a FetchAnswer: a status, redirect target and
 * Retry-After value, or an error kind with a message. Requests that libcurl would not take are
 * answered from m_unstarted at the next wait.
 */
#include "platform/http/curl_fetcher.h"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>
#include <string_view>

namespace platform {

using engine::web::FetchAnswer;
using engine::web::FetchError;
using engine::web::FetchRequest;

engine::web::FetchError fetchErrorOf(int curlCode, long osErrno)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return FetchError::None;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchError::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return FetchError::NoSuchHost;
    case CURLE_COULDNT_CONNECT:
        // Also an unreachable network or host, which is not a refusal.
        return osErrno == ECONNREFUSED ? FetchError::ConnectionRefused : FetchError::Other;
    // Every handshake, certificate and TLS setup failure counts as one kind.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return FetchError::Tls;
    default:
        return FetchError::Other;
    }
}

namespace {

void initialiseOnce()
{
    static std::once_flag once;
    // call_once makes libcurl's process-wide setup run a single time, even when fetchers are built
    // on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only text is folded to lower case, ASCII letters alone, so prefix must already be lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Header lines reach the callback with their CRLF, which is trimmed here with the padding.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Per-request state, owned through a unique_ptr so that its address, handed to libcurl as callback
// data, stays put while the map rehashes.
struct CurlFetcher::Transfer
{
    CURL *easy = nullptr;
    std::uint64_t id = 0;
    char errors[CURL_ERROR_SIZE] = {};
    std::string retryAfter;
    // A GET ends at its first byte of body: the status is all it is for.
    bool cutAtBody = false;

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
    }

    // libcurl calls this once per header line, status lines included; returning the full size lets
    // the transfer go on.
    static std::size_t header(char *data, std::size_t size, std::size_t count, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        const std::string_view line(data, size * count);
        // A proxy's answer to CONNECT comes first, then the server's own.
        if (line.starts_with("HTTP/"))
            transfer->retryAfter.clear();
        else if (startsWithNoCase(line, "retry-after:"))
            transfer->retryAfter = trimmed(line.substr(12));
        return size * count;
    }

    static std::size_t body(char *, std::size_t, std::size_t, void *self)
    {
        static_cast<Transfer *>(self)->cutAtBody = true;
        // Returning fewer bytes than given makes libcurl abort the transfer with
        // CURLE_WRITE_ERROR, which collect reads as an answer.
        return 0;
    }
};

CurlFetcher::CurlFetcher(std::string userAgent)
    : m_userAgent(std::move(userAgent))
{
    initialiseOnce();
    // May be null; start then answers every request as unstarted.
    m_multi = curl_multi_init();
}

CurlFetcher::~CurlFetcher()
{
    // Handles leave the multi handle before clear destroys each Transfer and its easy handle.
    for (auto &[easy, transfer] : m_transfers)
        curl_multi_remove_handle(static_cast<CURLM *>(m_multi), transfer->easy);
    m_transfers.clear();
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
}

void CurlFetcher::unstarted(std::uint64_t id)
{
    FetchAnswer &answer = m_unstarted.emplace_back();
    answer.id = id;
    answer.error = FetchError::Other;
    answer.message = "cannot start a transfer";
}

void CurlFetcher::start(const FetchRequest &request)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->id = request.id;
    transfer->easy = curl_easy_init();
    CURL *easy = transfer->easy;
    // A null easy handle leaves the Transfer with nothing to clean up.
    if (!easy || !m_multi) {
        unstarted(request.id);
        return;
    }
    // The one budget in milliseconds bounds both connecting and the whole transfer.
    const long timeout = static_cast<long>(request.timeout.count());
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // NOBODY makes a HEAD request.
    if (request.head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // The resolver runs on libcurl's own thread; no alarm signals.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errors);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (curl_multi_add_handle(static_cast<CURLM *>(m_multi), easy) != CURLM_OK) {
        unstarted(request.id);
        return;
    }
    // Keyed by easy handle, so that collect can go from libcurl's message back to the request.
    m_transfers.emplace(easy, std::move(transfer));
}

void CurlFetcher::wait(std::chrono::milliseconds atMost, std::vector<FetchAnswer> &answers)
{
    // Answers already in the vector are the caller's; only new ones decide whether to block.
    const std::size_t before = answers.size();
    answers.insert(answers.end(), m_unstarted.begin(), m_unstarted.end());
    m_unstarted.clear();
    auto *multi = static_cast<CURLM *>(m_multi);
    int active = 0;
    curl_multi_perform(multi, &active);
    collect(answers);
    // Something to report already, so no time is spent waiting.
    if (answers.size() > before)
        return;
    // Sleeps until there is socket activity or atMost runs out, then advances the transfers once
    // more.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(atMost.count()), nullptr);
    curl_multi_perform(multi, &active);
    collect(answers);
}

void CurlFetcher::collect(std::vector<FetchAnswer> &answers)
{
    auto *multi = static_cast<CURLM *>(m_multi);
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto found = m_transfers.find(easy);
        if (found == m_transfers.end())
            continue;
        Transfer &transfer = *found->second;
        FetchAnswer answer;
        answer.id = transfer.id;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A GET stopped by body(): the answer is taken when a status arrived, e.g. 200 with
        // cutAtBody true gives status 200 despite CURLE_WRITE_ERROR.
        const bool answered =
            code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.cutAtBody && status > 0);
        if (answered) {
            answer.status = static_cast<int>(status);
            char *location = nullptr;
            // The URL of a 3xx answer's Location header, passed to the caller since the transfer
            // is not told to follow it.
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            if (location)
                answer.location = location;
            answer.retryAfter = transfer.retryAfter;
        } else {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            answer.error = fetchErrorOf(code, osErrno);
            // libcurl's error buffer is usually more specific than the generic text for the code.
            answer.message =
                transfer.errors[0] != '\0' ? transfer.errors : curl_easy_strerror(code);
        }
        // Removed from the multi handle before erase destroys the Transfer and cleans up the easy
        // handle.
        curl_multi_remove_handle(multi, easy);
        m_transfers.erase(found);
        answers.push_back(std::move(answer));
    }
}

} // namespace platform
