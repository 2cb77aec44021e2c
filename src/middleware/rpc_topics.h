#pragma once

// The pair of topics a remote-call service runs over, named for the client
// and for a server alike.

#include <string>

namespace korvan::middleware {

inline std::string RequestTopic(const std::string& service) { return service + "_request"; }
inline std::string ReplyTopic(const std::string& service) { return service + "_reply"; }

} // namespace korvan::middleware
