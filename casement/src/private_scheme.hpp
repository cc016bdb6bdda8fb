#pragma once
// The private schemes as every backend serves them: which handler a URL
// addresses, what keeps their hosts off the network, and the answer to a
// request too large to read.
#include <casement/http.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement {

// A URL whose host is <name>.localhost, as parsed from the URL, not its text.
struct PrivateAddress {
    std::string scheme;  // "ipc" for http(s)://ipc.localhost/...
    // No user info, no trailing dot and no port but the default: the form
    // the program's own pages use, and the only one a handler serves.
    bool plain = true;
};

// The private scheme an http(s) URL addresses, whatever case, user info,
// trailing dot, port or percent-encoding its host is written with.
std::optional<PrivateAddress> private_address_of(std::string_view url);

// The engine resolves every *.localhost name to loopback, where any local
// process may answer: the browser arguments with the private hosts made
// unresolvable, merged into a --host-resolver-rules already given (the
// engine keeps only one).
std::vector<std::string> with_private_hosts_unresolvable(std::vector<std::string> browser_args,
                                                         const std::vector<std::string>& scheme_names);

// The 413 answer to a request whose body is larger than a page may send.
SchemeResponse oversized_request_response();

}  // namespace casement
