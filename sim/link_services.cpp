/*
 * Answers the link's requests out of the controller model: a handler checks the request's
 * arguments, then reads or changes `model.link` and fills the reply. RegisterLinkProcedures is the
 * way in: it hands the handlers to the two dispatchers, mostly through one registering function
 * per kind of store. A request is refused by setting `success` to false; several handlers write
 * nothing there when they succeed, so the value the reply arrived with stands. The handlers keep
 * no changing state of their own, so what one request stores in the model is what the next one
 * finds.
 */
#include "sim/link_services.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/crc32.h"
#include "sim/controller_model.h"
#include "sim/program_services.h"
#include "sim/robot_description.h"

namespace korvan::sim {
namespace {

using OpRequest = zelt_msgs::msg::RPCRequest;
using OpReply = zelt_msgs::msg::RPCReply;
using DataRequest = korvan_hivo_msgs::msg::RPCRequest;
using DataReply = korvan_hivo_msgs::msg::RPCReply;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

// The first string argument, or nothing: a request without it is refused.
const std::string* FirstString(const OpRequest& request, OpReply& reply) {
  // The result points into the request and is good only as long as the request is. Callers must
  // test it for null before use, even though the refusal is already written here.
  if (request.string_args.empty()) {
    reply.success = false;
    return nullptr;
  }
  return &request.string_args.front();
}

template <typename Map>
std::vector<std::string> Names(const Map& map) {
  // The stores are maps ordered by key, so the names come out sorted and not in the order they
  // were added. An empty store gives an empty list, not a refusal.
  std::vector<std::string> names;
  for (const auto& [name, value] : map) {
    names.push_back(name);
  }
  return names;
}

ToolRecord FromMessage(const zelt_msgs::msg::ToolParams& params) {
  // Filled by position, so the order here must follow the members of ToolRecord. The name is left
  // out because it is the key of the tools map; ToMessage takes it separately.
  return {params.mass, params.CoM, params.inertia, params.tcp_location};
}

void ToMessage(const std::string& name, const ToolRecord& tool, zelt_msgs::msg::ToolParams& out) {
  out.name = name;
  out.mass = tool.mass;
  out.CoM = tool.CoM;
  out.inertia = tool.inertia;
  out.tcp_location = tool.tcp_location;
}

// What the controller keeps as one file in its folder of that kind.
bool IsStorableName(const std::string& name) {
  // The length 2 is given because a plain literal would end at the NUL, and only the slash would
  // be searched for. So `a.traj` passes, while `logs/a.traj`, `..` and the empty name are refused.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Stores an upload of a storable name, within the size of one request's byte
// field, when its checksum matches the bytes.
void Upload(Files& store, const OpRequest& request, OpReply& reply) {
  const std::string* name = FirstString(request, reply);
  // The order of the tests matters: null before the name is used, the count before `int_args[0]`,
  // and the size before the checksum, so an oversized upload costs no CRC pass. A file of exactly
  // kMaxFileBytes still passes. The checksum travels in a signed field and is compared as
  // unsigned, so an argument of -1 means 0xFFFFFFFF.
  if (name == nullptr || !IsStorableName(*name) || request.int_args.size() != 1 ||
      request.raw_bytes_arg.size() > kMaxFileBytes ||
      static_cast<std::uint32_t>(request.int_args[0]) !=
          korvan::base::Crc32(request.raw_bytes_arg)) {
    reply.success = false;
    return;
  }
  // Replaces a file already stored under this name; a refused upload has returned above and leaves
  // the old one in place.
  store[*name] = request.raw_bytes_arg;
}

// Sends a stored file with its name and checksum, spoiled when a fault is set.
void Download(const Files& store, FileFault fault, const OpRequest& request, OpReply& reply) {
  const std::string* name = FirstString(request, reply);
  // A request without a name and one with an unknown name both end at `end()`, so a single test
  // refuses both.
  const auto it = name == nullptr ? store.end() : store.find(*name);
  if (it == store.end()) {
    reply.success = false;
    return;
  }
  std::uint32_t crc = korvan::base::Crc32(it->second);
  // The fault only touches the name or the checksum; the bytes go out as stored. It is not cleared
  // here, so later downloads are spoiled too until the model's setting changes.
  reply.string_container = {fault == FileFault::kWrongName ? *name + " " : *name};
  if (fault == FileFault::kWrongCrc) {
    // Flipping all the bits gives a value that cannot equal the true checksum, whatever the file
    // holds.
    crc = ~crc;
  }
  // The same 32 bits in a signed field. Upload converts them back, so a client can return this
  // number unchanged with the same bytes.
  reply.int_container = {static_cast<std::int32_t>(crc)};
  reply.raw_bytes_container = it->second;
}

void RegisterStringList(OperationsDispatcher& operations, Procedure number,
                        std::vector<std::string> (*list)(const LinkStores&)) {
  // `list` is a plain function pointer copied into the handler, so callers can pass only lambdas
  // without captures. It runs at each request and therefore shows the store as it is then.
  operations.Register(number, [list](const OpRequest&, OpReply& reply, ControllerModel& model) {
    reply.string_container = list(model.link);
  });
}

// Together these handlers keep one rule: `active_tool` names an entry of `tools`. It holds at the
// start with Flange, switching accepts only a known name, and removal refuses the active one.
void RegisterTools(OperationsDispatcher& operations) {
  // 30 add, 31 update, 32 remove, 33 switch.
  operations.Register(Procedure::kAddTool, [](const OpRequest& request, OpReply& reply,
                                              ControllerModel& model) {
    auto& tools = model.link.tools;
    const std::string& name = request.tool_params.name;
    // `emplace` does not overwrite, so a name already taken is refused and its old record stays.
    // The empty name is tested first and never reaches the map.
    reply.success = !name.empty() && tools.emplace(name, FromMessage(request.tool_params)).second;
  });
  operations.Register(Procedure::kUpdateTool,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        auto it = model.link.tools.find(request.tool_params.name);
                        reply.success = it != model.link.tools.end();
                        if (reply.success) {
                          // The whole record is replaced, so the request must carry all the values
                          // and not just the changed ones.
                          it->second = FromMessage(request.tool_params);
                        }
                      });
  operations.Register(
      Procedure::kRemoveTool, [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
        const std::string& name = request.tool_params.name;
        // The active tool is ruled out before `erase` runs; an unknown name erases nothing and is
        // refused as well. To remove the tool in use, a client must switch to another first.
        reply.success = name != model.link.active_tool && model.link.tools.erase(name) == 1;
      });
  operations.Register(Procedure::kSwitchTool,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        reply.success = model.link.tools.count(request.tool_params.name) == 1;
                        if (reply.success) {
                          model.link.active_tool = request.tool_params.name;
                        }
                      });
  operations.Register(
      Procedure::kActiveToolParams, [](const OpRequest&, OpReply& reply, ControllerModel& model) {
        const auto& link = model.link;
        // `at` throws std::out_of_range for a missing key, so any code that changes `tools` or
        // `active_tool` has to keep the two in step.
        ToMessage(link.active_tool, link.tools.at(link.active_tool), reply.tool_params);
      });
  operations.Register(Procedure::kToolParams,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        const auto it = model.link.tools.find(request.tool_params.name);
                        reply.success = it != model.link.tools.end();
                        if (reply.success) {
                          ToMessage(it->first, it->second, reply.tool_params);
                        }
                      });
  RegisterStringList(operations, Procedure::kToolList,
                     [](const LinkStores& s) { return Names(s.tools); });
  operations.Register(Procedure::kToolPayloadCalibration,
                      [](const OpRequest&, OpReply& reply, ControllerModel& model) {
                        ToMessage("", model.link.payload, reply.tool_params);
                      });
}

void RegisterDevices(OperationsDispatcher& operations) {
  RegisterStringList(operations, Procedure::kDeviceList,
                     [](const LinkStores& s) { return Names(s.devices); });
  operations.Register(Procedure::kEnableDevice, [](const OpRequest& request, OpReply& reply,
                                                   ControllerModel& model) {
    const std::string* name = FirstString(request, reply);
    const auto it = name == nullptr ? model.link.devices.end() : model.link.devices.find(*name);
    // Covers three refusals at once: no name, an unknown device, and anything but exactly one
    // integer. The iterator may be used only after this holds.
    reply.success = it != model.link.devices.end() && request.int_args.size() == 1;
    if (reply.success) {
      it->second.enabled = request.int_args[0] != 0;
    }
  });
  operations.Register(Procedure::kDeviceParamNames, [](const OpRequest& request, OpReply& reply,
                                                       ControllerModel& model) {
    const std::string* name = FirstString(request, reply);
    const auto it = name == nullptr ? model.link.devices.end() : model.link.devices.find(*name);
    reply.success = it != model.link.devices.end();
    if (reply.success) {
      // The parameters are a vector, so their names go out in stored order, not sorted as Names
      // would give them: max_width, force_range, model, fingers for the default Gripper.
      for (const auto& param : it->second.params) {
        reply.string_container.push_back(param.first);
      }
    }
  });
  operations.Register(Procedure::kDeviceParamValue,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        // Refused until a match in the loop says otherwise, so the early returns
                        // and an unknown parameter need no assignment of their own.
                        reply.success = false;
                        if (request.string_args.size() != 2) {
                          return;
                        }
                        const auto device = model.link.devices.find(request.string_args[0]);
                        if (device == model.link.devices.end()) {
                          return;
                        }
                        for (const auto& [name, value] : device->second.params) {
                          if (name == request.string_args[1]) {
                            reply.success = true;
                            // All three lists are copied, and the filled one shows the type: the
                            // default Gripper's force_range comes back as floats 5 and 80 with the
                            // other two empty.
                            reply.int_container = value.ints;
                            reply.float_container = value.floats;
                            reply.string_container = value.strings;
                            return;
                          }
                        }
                      });
  operations.Register(Procedure::kDeviceStatus, [](const OpRequest& request, OpReply& reply,
                                                   ControllerModel& model) {
    const std::string* name = FirstString(request, reply);
    const auto it = name == nullptr ? model.link.devices.end() : model.link.devices.find(*name);
    reply.success = it != model.link.devices.end();
    if (reply.success) {
      // Enabled comes first, then connected, so the default Gripper answers 0, 1.
      reply.int_container = {it->second.enabled ? 1 : 0, it->second.connected ? 1 : 0};
    }
  });
}

void RegisterWorkCoords(OperationsDispatcher& operations) {
  // 50 add and 51 update carry the pose; 52 removes, 53 reads, 54 lists.
  const auto store = [](bool adding) {
    return [adding](const OpRequest& request, OpReply& reply, ControllerModel& model) {
      const std::string* name = FirstString(request, reply);
      auto& coords = model.link.work_coords;
      // The last test refuses when the name's presence does not suit the request. Adding the
      // existing Table compares true with true and is refused; updating it compares true with
      // false and goes on; updating an unknown name compares false with false and is refused.
      if (name == nullptr || request.float_args.size() != 7 ||
          (coords.count(*name) == 1) == adding) {
        reply.success = false;
        return;
      }
      // The subscript creates the entry when adding and finds it when updating. The exact count of
      // 7 checked above keeps the copy within both the request and the stored array.
      std::copy_n(request.float_args.begin(), 7, coords[*name].begin());
    };
  };
  operations.Register(Procedure::kAddWorkCoord, store(true));
  operations.Register(Procedure::kUpdateWorkCoord, store(false));
  operations.Register(Procedure::kRemoveWorkCoord,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        const std::string* name = FirstString(request, reply);
                        reply.success = name != nullptr && model.link.work_coords.erase(*name) == 1;
                      });
  operations.Register(Procedure::kWorkCoordPose,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        const std::string* name = FirstString(request, reply);
                        const auto it = name == nullptr ? model.link.work_coords.end()
                                                        : model.link.work_coords.find(*name);
                        reply.success = it != model.link.work_coords.end();
                        if (reply.success) {
                          reply.float_container.assign(it->second.begin(), it->second.end());
                        }
                      });
  RegisterStringList(operations, Procedure::kWorkCoordList,
                     [](const LinkStores& s) { return Names(s.work_coords); });
}

void RegisterFiles(OperationsDispatcher& operations) {
  operations.Register(Procedure::kRobotDescriptionFile, [](const OpRequest& request, OpReply& reply,
                                                           ControllerModel& model) {
    // Works on a copy so that the generated text is not kept in the model and follows its current
    // name and joint count at each request. `emplace` leaves an existing entry alone, so a
    // description stored under the same file name is served instead of the generated one.
    Files descriptions = model.link.descriptions;
    descriptions.emplace(model.serial_number + ".urdf", GeneratedDescription(model));
    Download(descriptions, model.link.file_fault, request, reply);
  });
  RegisterStringList(operations, Procedure::kTrajFileList,
                     [](const LinkStores& s) { return Names(s.traj_files); });
  operations.Register(Procedure::kUploadTrajFile,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        Upload(model.link.traj_files, request, reply);
                      });
  operations.Register(Procedure::kDownloadTrajFile,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        Download(model.link.traj_files, model.link.file_fault, request, reply);
                      });
  RegisterStringList(operations, Procedure::kProjectList,
                     [](const LinkStores& s) { return Names(s.project_files); });
  operations.Register(Procedure::kUploadProjectFile,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        Upload(model.link.project_files, request, reply);
                      });
  operations.Register(Procedure::kDownloadProjectFile,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        Download(model.link.project_files, model.link.file_fault, request, reply);
                      });
  operations.Register(Procedure::kDownloadCollisionMesh,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        Download(model.link.mesh_files, model.link.file_fault, request, reply);
                      });
}

} // namespace

std::vector<std::uint8_t> GeneratedDescription(const ControllerModel& model) {
  const std::string urdf =
      RobotDescriptionXml(model.model_name, static_cast<std::size_t>(model.info.DoF_m));
  // One byte per character and no terminating NUL, so the checksum sent by Download covers the XML
  // text alone.
  return {urdf.begin(), urdf.end()};
}

void RegisterLinkProcedures(OperationsDispatcher& operations, DataDispatcher& data) {
  // Reachable: the target lies within one metre of the base; the seed comes
  // back as the joint positions.
  operations.Register(
      Procedure::kReachability, [](const OpRequest& request, OpReply& reply, ControllerModel&) {
        // The first seven floats are the target and the rest are the seed, which may be empty. One
        // integer must be there, but its value is not used.
        if (request.int_args.size() != 1 || request.float_args.size() < 7) {
          reply.success = false;
          return;
        }
        const auto& f = request.float_args;
        // Only the position counts, not the other four target values. A target at (0.6, 0, 0.6) is
        // about 0.85 away and gives 1; (0.9, 0, 0.6) is about 1.08 away and gives 0, which is
        // still a successful reply.
        const bool reachable = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) <= 1.0f;
        reply.int_container = {reachable ? 1 : 0};
        reply.float_container.assign(f.begin() + 7, f.end());
      });
  RegisterProgramProcedures(operations, data);
  RegisterTools(operations);
  RegisterDevices(operations);
  RegisterWorkCoords(operations);
  RegisterFiles(operations);

  data.Register(DataProcedure::kManipulability,
                [](const DataRequest&, DataReply& reply, ControllerModel& model) {
                  reply.float_container.assign(model.link.manipulability.begin(),
                                               model.link.manipulability.end());
                });
}

} // namespace korvan::sim
