#pragma once

// How long the link's request/reply clients wait for one reply: each attempt
// of an operations call, and the one attempt of a data call. The defaults are
// what the controller is given; a shorter wait reaches the failure paths
// sooner.

namespace korvan::zelt_impl {

struct ReplyTimeouts {
  double operations_sec = 2.0;
  double data_sec = 2.0;
};

} // namespace korvan::zelt_impl
