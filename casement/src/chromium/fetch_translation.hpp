#pragma once
// Requests paused by the engine's Fetch domain, to and from SchemeRequest and
// SchemeResponse. Pure data mapping.
#include "chromium/cdp/fetch.hpp"

#include <casement/error.hpp>
#include <casement/http.hpp>


#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace casement::chromium {

std::string base64_encode(const Bytes& bytes);
Result<Bytes> base64_decode(std::string_view text);

// The URL patterns paused for the private schemes: every URL that names one
// of their hosts in its text, so that no form of the host (user info, a
// trailing dot, a port) escapes; the parsed URL then decides.
std::vector<std::string> fetch_patterns(const std::vector<std::string>& scheme_names);

// Whether a paused request fetches a service worker's script.
bool is_service_worker_script(const cdp::fetch::Request& request);

// The decoded size of a paused request's body, computed without decoding it.
std::size_t post_data_size(const cdp::fetch::Request& request);

// A paused request as its handler sees it. The body comes from the base64
// post data entries, which keep binary bodies intact.
SchemeRequest scheme_request_from_paused(const cdp::fetch::RequestPaused& paused);

// The answer to a paused request: fulfilled with a response, failed for a dropped request.
cdp::fetch::Answer fetch_answer(const std::string& request_id, const SchemeOutcome& outcome);

}  // namespace casement::chromium
