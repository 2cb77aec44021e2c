#pragma once

// Dispatch from procedure (or request) number to the handler that answers it.
// A handler fills the reply from the request and the controller model; the
// reply arrives with its number echoed and success set, so an acknowledgement
// needs no handler body. Numbers without a handler are refused (success false).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "protocol/procedures.h"

namespace korvan::sim {

struct ControllerModel;

using protocol::DataProcedure;
using protocol::Procedure;

// Key: the service's procedure enumeration, so handlers are registered by name
// and the wire's raw numbers are looked up.
template <typename Request, typename Reply, typename Key>
class Dispatcher {
public:
  using Handler = std::function<void(const Request&, Reply&, ControllerModel&)>;

  void Register(Key key, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[static_cast<std::uint16_t>(key)] = std::move(handler);
  }

  // Acknowledges the number without looking at the request.
  void RegisterAcknowledgement(Key key) {
    Register(key, [](const Request&, Reply&, ControllerModel&) {});
  }

  bool Has(std::uint16_t number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_.count(number) != 0;
  }

  // Every number with a handler, in ascending order.
  std::vector<std::uint16_t> Numbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint16_t> numbers;
    for (const auto& entry : handlers_) {
      numbers.push_back(entry.first);
    }
    return numbers;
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
