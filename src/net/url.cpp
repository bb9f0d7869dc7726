/*
 * Joins a base, a path and query pairs into one address. Only query names and values are
 * percent-encoded; base and path go in as given.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <memory>

// curl_easy_escape ignores its handle argument from 7.82 on, so the free
// function below may pass none.
#if LIBCURL_VERSION_NUM < 0x075200
#error "libcurl 7.82 or later is required"
#endif

namespace olb::net {

std::string url_encode(std::string_view text) {
    // curl_easy_escape takes length 0 to mean "measure with strlen", which a string_view, not
    // necessarily terminated, cannot allow.
    if (text.empty()) {
        return {};
    }
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
    if (!escaped) {
        throw std::bad_alloc();
    }
    return escaped.get();
}

std::string build_url(std::string_view base, std::string_view path, const Query& query) {
    std::string url(base);
    if (!path.empty()) {
        const bool base_slash = !url.empty() && url.back() == '/';
        const bool path_slash = path.front() == '/';
        // "h/" and "/a" lose one slash, "h" and "a" gain one, and both give "h/a"; with a single
        // slash already there nothing changes.
        if (base_slash && path_slash) {
            url.pop_back();
        } else if (!base_slash && !path_slash) {
            url.push_back('/');
        }
        url.append(path);
    }
    char separator = '?';
    for (const auto& [name, value] : query) {
        url.push_back(separator);
        url += url_encode(name);
        url.push_back('=');
        url += url_encode(value);
        separator = '&';
    }
    return url;
}

}  // namespace olb::net
