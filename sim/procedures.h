#pragma once

// Dispatch from procedure (or request) number to the handler that answers it.
// A handler fills the reply from the request and the controller model; the
// reply arrives with its number echoed and success set, so an acknowledgement
// needs no handler body. Numbers without a handler are refused (success false).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "sim/controller_model.h"

namespace korvan::sim {

template <typename Request, typename Reply>
class Dispatcher {
public:
  using Handler = std::function<void(const Request&, Reply&, ControllerModel&)>;

  void Register(std::uint16_t number, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[number] = std::move(handler);
  }

  // Acknowledges the number without looking at the request.
  void RegisterAcknowledgement(std::uint16_t number) {
    Register(number, [](const Request&, Reply&, ControllerModel&) {});
  }

  bool Has(std::uint16_t number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_.count(number) != 0;
  }

  // Runs the handler of `number` into `reply`; false when none is registered.
  bool Dispatch(std::uint16_t number, const Request& request, Reply& reply,
                ControllerModel& model) const {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = handlers_.find(number);
      if (it == handlers_.end()) {
        return false;
      }
      handler = it->second;
    }
    handler(request, reply, model);
    return true;
  }

private:
  mutable std::mutex mutex_;
  std::map<std::uint16_t, Handler> handlers_;
};

} // namespace korvan::sim
