// The operations client against a scripted controller: argument packing, the
// attempt and reply rule, every typed request and the file transfers.

#include "zelt_impl/operations_rpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "base/crc32.h"
#include "middleware/topic_names.h"
#include "peers.h"
#include "support/log_capture.h"

namespace {

using korvan::testing::LogCapture;
using korvan::testing::UniqueSerial;
using korvan::zelt_impl::GeneralCallArgs;
using korvan::zelt_impl::OperationsRPC;
using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;
using Service = korvan::testing::ScriptedService<zelt_msgs::msg::RPCRequestPubSubType,
                                                 zelt_msgs::msg::RPCReplyPubSubType>;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::warn;

constexpr int kOk = 100000;
constexpr int kFault = 300000;

Reply Accept(const Request& request) {
  Reply reply;
  reply.procedure_id = request.procedure_id;
  reply.success = true;
  return reply;
}

// A script that answers every request with one reply built from it.
template <typename F>
Service::Script Answer(F fill) {
  return [fill](const Request& request) {
    Reply reply = Accept(request);
    fill(request, reply);
    return std::vector<Reply>{reply};
  };
}

class OperationsRpcTest : public ::testing::Test {
protected:
  void Start(Service::Script script) {
    const std::string suffix = korvan::middleware::_TopicSuffix(UniqueSerial());
    server_ = std::make_unique<Service>(korvan::middleware::kOperationsRpcPrefix + suffix,
                                        std::move(script));
    ASSERT_EQ(ops_.Init(node_, suffix).code, kOk);
    ASSERT_TRUE(server_->WaitMatched());
    ASSERT_TRUE(ops_.WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    log_.Clear();
  }

  Request OnlyRequest() {
    auto requests = server_->Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? Request{} : requests.front();
  }

  LogCapture log_;
  korvan::middleware::DefaultNode node_{"link_test_client", 0, 10, {}};
  OperationsRPC ops_;
  std::unique_ptr<Service> server_;
};

TEST_F(OperationsRpcTest, GeneralCallPacksEveryArgumentList) {
  Start(Answer([](const Request&, Reply&) {}));
  GeneralCallArgs args;
  args.joint_groups = {2, (1 << 16) + 2, 4};
  std::string with_nul = "abcde";
  with_nul += '\0';
  with_nul += "fgh";
  args.long_string_args = {std::string(10001, 'x'), with_nul, "short"};
  args.int_args = {-1, 0, 1};
  args.float_args = {0.5F, -2.25F};
  args.string_args = {"a", "", "c"};
  ASSERT_EQ(ops_.GeneralCall(21, args).code, kOk);

  const Request request = OnlyRequest();
  EXPECT_EQ(request.procedure_id, 21);
  EXPECT_EQ(request.joint_groups, (std::vector<std::uint16_t>{2, 2, 4}));
  ASSERT_EQ(request.long_string_args.size(), 3u);
  EXPECT_EQ(request.long_string_args[0].to_string(), std::string(10000, 'x'));
  EXPECT_EQ(request.long_string_args[1].to_string(), "abcde");
  EXPECT_EQ(request.long_string_args[2].to_string(), "short");
  EXPECT_EQ(request.int_args, args.int_args);
  EXPECT_EQ(request.float_args, args.float_args);
  EXPECT_EQ(request.string_args, args.string_args);
  EXPECT_TRUE(request.raw_bytes_arg.empty());
  EXPECT_TRUE(request.tool_params.name.empty());
}

TEST_F(OperationsRpcTest, EmptyBundleSendsOnlyTheProcedureNumber) {
  Start(Answer([](const Request&, Reply&) {}));
  ASSERT_EQ(ops_.GeneralCall(1, GeneralCallArgs{}).code, kOk);
  Request expected;
  expected.procedure_id = 1;
  EXPECT_EQ(OnlyRequest(), expected);
}

TEST_F(OperationsRpcTest, SwitchCtrlModeSendsProcedureSeven) {
  Start(Answer([](const Request&, Reply&) {}));
  ASSERT_EQ(ops_.SwitchCtrlMode(kzo::ExtCtrlMode::AUTO_RECOVERY).code, kOk);
  const Request request = OnlyRequest();
  EXPECT_EQ(request.procedure_id, 7);
  EXPECT_EQ(request.int_args, std::vector<std::int32_t>{12});
}

TEST_F(OperationsRpcTest, RefusedReplyEndsTheCallAfterOneAttempt) {
  Start([](const Request& request) {
    Reply reply = Accept(request);
    reply.success = false;
    return std::vector<Reply>{reply};
  });
  std::vector<std::string> out{"kept"};
  EXPECT_EQ(ops_.RequestStringList(23, out).code, kFault);
  EXPECT_EQ(out, std::vector<std::string>{"kept"});
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(log_.Count(debug, "Remote procedure failed"), 1u);
}

// Also the upload that times out: the whole file goes out with each attempt.
TEST_F(OperationsRpcTest, SilenceGivesThreeAttemptsOfTwoSeconds) {
  Start([](const Request&) { return std::vector<Reply>{}; });
  const std::vector<std::uint8_t> content{1, 2, 3, 4};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ops_.SendFile(61, "a.traj", korvan::base::Crc32(content), content).code, kFault);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 5.9);
  EXPECT_LT(seconds, 7.5);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const Request& r : requests) {
    EXPECT_EQ(r.raw_bytes_arg, content);
  }
  EXPECT_EQ(log_.Count(debug, "Failed to send remote call or server reply timeout"), 1u);
}

TEST_F(OperationsRpcTest, StringListReplacesTheOutputWhole) {
  Start(Answer([](const Request&, Reply& reply) { reply.string_container = {"p1", "p2"}; }));
  std::vector<std::string> out{"old1", "old2", "old3"};
  ASSERT_EQ(ops_.RequestStringList(23, out).code, kOk);
  EXPECT_EQ(out, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(OnlyRequest().procedure_id, 23);
}

TEST_F(OperationsRpcTest, ServerVersion) {
  std::vector<std::string> strings{"v2.0", "ignored"};
  Start(Answer([&](const Request&, Reply& reply) { reply.string_container = strings; }));
  std::string version;
  ASSERT_EQ(ops_.RequestServerVersion(version).code, kOk);
  EXPECT_EQ(version, "v2.0");
  EXPECT_EQ(log_.Count(debug, "Received ZELT version = v2.0"), 1u);
  EXPECT_EQ(log_.Count(debug, "[korvan::zelt::Robot] Synced server version"), 1u);
  EXPECT_EQ(server_->Requests().front().procedure_id, 3);

  // A reply without any string is malformed, never read past its end.
  strings.clear();
  version = "untouched";
  EXPECT_EQ(ops_.RequestServerVersion(version).code, kFault);
  EXPECT_EQ(version, "untouched");
  EXPECT_EQ(log_.Count(debug, "Size of string container is 0, expecting at least 1"), 1u);
}

struct RobotInfoCase {
  const char* name;
  std::vector<std::string> strings;
  std::vector<std::int32_t> ints;
  std::size_t floats;
  int code;
  const char* line;                // expected log line, empty for none
  spdlog::level::level_enum level; // its level
  bool counts_written;             // DoF fields and version taken from the reply
  std::size_t list_size;           // size of the four limit lists afterwards
};

TEST_F(OperationsRpcTest, RobotInfoChecksAndConversion) {
  RobotInfoCase current;
  Start(Answer([&](const Request&, Reply& reply) {
    reply.string_container = current.strings;
    reply.int_container = current.ints;
    for (std::size_t i = 0; i < current.floats; ++i) {
      reply.float_container.push_back(static_cast<float>(i) + 0.5F);
    }
  }));
  const RobotInfoCase cases[] = {
      {"valid", {"v9.9"}, {0, 7, 7, 1}, 28, kOk, "", debug, true, 7},
      {"external axes", {"v9.9"}, {2, 7, 9, 0}, 36, kOk, "", debug, true, 9},
      {"sum mismatch", {"v9.9"}, {3, 7, 9, 1}, 36, kFault, "DoF_e + DoF_m != DoF", debug, true, 1},
      {"float count",
       {"v9.9"},
       {0, 7, 7, 1},
       27,
       kFault,
       "[korvan::zelt::Robot] Concatenated float container has invalid total size",
       err,
       true,
       7},
      {"negative",
       {"v9.9"},
       {-1, 8, 7, 1},
       28,
       kFault,
       "Negative DoF received: DoF_e = -1, DoF_m = 8, DoF = 7",
       debug,
       false,
       1},
      {"negative total",
       {"v9.9"},
       {0, 0, -8, 1},
       0,
       kFault,
       "Negative DoF received: DoF_e = 0, DoF_m = 0, DoF = -8",
       debug,
       false,
       1},
      {"three integers",
       {"v9.9"},
       {0, 7, 7},
       28,
       kFault,
       "Size of int container is 3, expecting at least 4",
       debug,
       false,
       1},
      {"no string",
       {},
       {0, 7, 7, 1},
       28,
       kFault,
       "Size of string container is 0, expecting at least 1",
       debug,
       false,
       1},
  };
  for (const RobotInfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    current = c;
    log_.Clear();
    korvan::zelt::RobotInfo info;
    info.serial_num = "serial";
    info.q_max = {42.0};
    info.q_min = {42.0};
    info.dq_max = {42.0};
    info.tau_max = {42.0};
    EXPECT_EQ(ops_.RequestRobotInfo(info).code, c.code);
    if (*c.line != '\0') {
      EXPECT_EQ(log_.Count(c.level, c.line), 1u);
    }
    EXPECT_EQ(info.serial_num, "serial");
    if (c.counts_written) {
      EXPECT_EQ(info.software_ver, "v9.9");
      EXPECT_EQ(info.DoF_e, static_cast<std::size_t>(c.ints[0]));
      EXPECT_EQ(info.DoF_m, static_cast<std::size_t>(c.ints[1]));
      EXPECT_EQ(info.DoF, static_cast<std::size_t>(c.ints[2]));
      EXPECT_EQ(info.has_FT_sensor, c.ints[3] != 0);
    } else {
      EXPECT_EQ(info.software_ver, "");
      EXPECT_EQ(info.DoF, 0u);
    }
    EXPECT_EQ(info.q_max.size(), c.list_size);
    EXPECT_EQ(info.tau_max.size(), c.list_size);
    if (c.code == kOk) {
      // Blocks of DoF floats: q_max, q_min, dq_max, tau_max.
      const std::size_t dof = info.DoF;
      for (std::size_t i = 0; i < dof; ++i) {
        EXPECT_EQ(info.q_max[i], static_cast<double>(i) + 0.5);
        EXPECT_EQ(info.q_min[i], static_cast<double>(dof + i) + 0.5);
        EXPECT_EQ(info.dq_max[i], static_cast<double>(2 * dof + i) + 0.5);
        EXPECT_EQ(info.tau_max[i], static_cast<double>(3 * dof + i) + 0.5);
      }
    } else if (c.list_size == 1) {
      EXPECT_EQ(info.q_max.front(), 42.0);
    }
  }
}

TEST_F(OperationsRpcTest, ToolsTravelAsFloatsBesideTheirName) {
  Start(Answer([](const Request& request, Reply& reply) {
    reply.tool_params.name = request.tool_params.name.empty() ? "active" : request.tool_params.name;
    reply.tool_params.mass = 1.25F;
    reply.tool_params.CoM = {0.1F, 0.2F, 0.3F};
    reply.tool_params.inertia = {1, 2, 3, 4, 5, 6};
    reply.tool_params.tcp_location = {7, 8, 9, 10, 11, 12, 13};
  }));

  korvan::zelt::ToolParams params;
  params.mass = 2.5;
  params.CoM = {0.5, 0.25, 0.125};
  params.inertia = {1, 2, 3, 4, 5, 6};
  params.tcp_location = {0, 0, 0.1, 1, 0, 0, 0};
  ASSERT_EQ(ops_.UpdateTool(30, "Gripper", params).code, kOk);
  const Request added = server_->Requests().back();
  EXPECT_EQ(added.procedure_id, 30);
  EXPECT_EQ(added.tool_params.name, "Gripper");
  EXPECT_EQ(added.tool_params.mass, 2.5F);
  EXPECT_EQ(added.tool_params.CoM, (std::array<float, 3>{0.5F, 0.25F, 0.125F}));
  EXPECT_EQ(added.tool_params.tcp_location[2], 0.1F);

  std::string name;
  korvan::zelt::ToolParams out;
  ASSERT_EQ(ops_.RequestToolParams("", name, out).code, kOk);
  EXPECT_EQ(server_->Requests().back().procedure_id, 34);
  EXPECT_EQ(server_->Requests().back().tool_params.name, "");
  EXPECT_EQ(name, "active");
  EXPECT_EQ(out.mass, 1.25);
  EXPECT_EQ(out.CoM[1], static_cast<double>(0.2F));
  EXPECT_EQ(out.tcp_location[6], 13.0);

  ASSERT_EQ(ops_.RequestToolParams("Flange", name, out).code, kOk);
  EXPECT_EQ(server_->Requests().back().procedure_id, 35);
  EXPECT_EQ(server_->Requests().back().tool_params.name, "Flange");
  EXPECT_EQ(name, "Flange");

  korvan::zelt::ToolParams calibrated;
  calibrated.tcp_location = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(ops_.RequestToolPayloadCaliResult(calibrated).code, kOk);
  EXPECT_EQ(server_->Requests().back().procedure_id, 37);
  EXPECT_EQ(calibrated.mass, 1.25);
  EXPECT_EQ(calibrated.inertia[5], 6.0);
  EXPECT_EQ(calibrated.tcp_location, (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(OperationsRpcTest, DeviceStatusNeedsTwoIntegers) {
  std::vector<std::int32_t> ints{1, 0};
  Start(Answer([&](const Request&, Reply& reply) { reply.int_container = ints; }));
  std::pair<bool, bool> status{false, true};
  ASSERT_EQ(ops_.RequestDeviceStatus("gripper", status).code, kOk);
  EXPECT_EQ(status, std::make_pair(true, false));
  const Request request = OnlyRequest();
  EXPECT_EQ(request.procedure_id, 45);
  EXPECT_EQ(request.string_args, std::vector<std::string>{"gripper"});

  ints = {7};
  EXPECT_EQ(ops_.RequestDeviceStatus("gripper", status).code, kFault);
  EXPECT_EQ(status, std::make_pair(true, false));
  EXPECT_EQ(log_.Count(debug, "Size of int container is 1, expecting at least 2"), 1u);
}

TEST_F(OperationsRpcTest, WorkCoordPoseNeedsExactlySevenFloats) {
  std::vector<float> floats;
  Start(Answer([&](const Request&, Reply& reply) { reply.float_container = floats; }));
  std::array<double, 7> pose{};
  for (std::size_t count : {6u, 8u}) {
    floats.assign(count, 3.0F);
    EXPECT_EQ(ops_.RequestWorkCoordPose("wc", pose).code, kFault);
    EXPECT_EQ(pose, (std::array<double, 7>{}));
  }
  EXPECT_EQ(log_.Count(debug, "Size mismatch between float_container and pose_output"), 2u);
  floats = {1, 2, 3, 0.5F, 0.5F, 0.5F, 0.5F};
  ASSERT_EQ(ops_.RequestWorkCoordPose("wc", pose).code, kOk);
  EXPECT_EQ(pose, (std::array<double, 7>{1, 2, 3, 0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(server_->Requests().back().procedure_id, 53);
  EXPECT_EQ(server_->Requests().back().string_args, std::vector<std::string>{"wc"});
}

TEST_F(OperationsRpcTest, DeviceParamsAreTypedByTheirFirstContainer) {
  Start([](const Request& request) {
    Reply reply = Accept(request);
    if (request.procedure_id == 43) {
      reply.string_container = {"i", "d", "dv", "s", "sv", "refused", "none", "i"};
      return std::vector<Reply>{reply};
    }
    const std::string& name = request.string_args.at(1);
    static int second_i = 0;
    if (name == "i") {
      reply.int_container = {second_i++ == 0 ? 5 : 9};
      reply.float_container = {1.0F}; // integers win
    } else if (name == "d") {
      reply.float_container = {1.5F};
    } else if (name == "dv") {
      reply.float_container = {1.5F, 2.5F};
    } else if (name == "s") {
      reply.string_container = {"one"};
    } else if (name == "sv") {
      reply.string_container = {"one", "two"};
    } else if (name == "refused") {
      reply.success = false;
    }
    return std::vector<Reply>{reply};
  });
  std::map<std::string, korvan::zelt::DeviceParamValue> params{{"stale", 1}};
  ASSERT_EQ(ops_.RequestDeviceParams("dev", params).code, kOk);
  using V = korvan::zelt::DeviceParamValue;
  const std::map<std::string, V> expected{
      {"i", V(5)},
      {"d", V(1.5)},
      {"dv", V(std::vector<double>{1.5, 2.5})},
      {"s", V(std::string("one"))},
      {"sv", V(std::vector<std::string>{"one", "two"})},
  };
  EXPECT_EQ(params, expected);
  EXPECT_EQ(log_.Count(warn, "[korvan::zelt::Device::params] Data type of parameter [refused] is "
                             "not supported yet and will be omitted"),
            1u);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].string_args, std::vector<std::string>{"dev"});
  EXPECT_EQ(requests[1].procedure_id, 44);
  EXPECT_EQ(requests[1].string_args, (std::vector<std::string>{"dev", "i"}));
}

TEST_F(OperationsRpcTest, DeviceParamsStopAtAnIntegerList) {
  bool no_names = false;
  Start([&](const Request& request) {
    Reply reply = Accept(request);
    if (request.procedure_id == 43) {
      if (!no_names) {
        reply.string_container = {"first", "second", "third"};
      }
    } else if (request.string_args.at(1) == "first") {
      reply.float_container = {0.25F};
    } else {
      reply.int_container = {1, 2};
    }
    return std::vector<Reply>{reply};
  });
  std::map<std::string, korvan::zelt::DeviceParamValue> params;
  EXPECT_EQ(ops_.RequestDeviceParams("dev", params).code, kFault);
  EXPECT_EQ(params, (std::map<std::string, korvan::zelt::DeviceParamValue>{{"first", 0.25}}));
  EXPECT_EQ(log_.Count(debug, "int vector is not a supported variant"), 1u);
  EXPECT_EQ(server_->Requests().size(), 3u); // the third name is never asked for

  no_names = true;
  ASSERT_EQ(ops_.RequestDeviceParams("dev", params).code, kOk);
  EXPECT_TRUE(params.empty());
}

TEST_F(OperationsRpcTest, Reachability) {
  std::vector<std::int32_t> ints{0};
  std::size_t float_count = 7;
  Start(Answer([&](const Request&, Reply& reply) {
    reply.int_container = ints;
    for (std::size_t i = 0; i < float_count; ++i) {
      reply.float_container.push_back(static_cast<float>(i) * 0.25F);
    }
  }));
  const std::array<double, 7> pose{0.5, 0, 0.5, 0, 1, 0, 0};
  const std::vector<double> seed{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  std::pair<bool, std::vector<double>> out{true, {9.0}};
  ASSERT_EQ(ops_.RequestReachability(pose, seed, true, out).code, kOk);
  EXPECT_FALSE(out.first);
  EXPECT_EQ(out.second, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1.25, 1.5}));
  const Request request = OnlyRequest();
  EXPECT_EQ(request.procedure_id, 10);
  EXPECT_EQ(request.int_args, std::vector<std::int32_t>{1});
  ASSERT_EQ(request.float_args.size(), 14u);
  EXPECT_EQ(request.float_args[4], 1.0F);
  EXPECT_EQ(request.float_args[13], 0.6F);

  ints = {1, 1};
  EXPECT_EQ(ops_.RequestReachability(pose, seed, false, out).code, kFault);
  EXPECT_EQ(log_.Count(debug, "Size of int container is 2, expecting 1"), 1u);
  ints = {1};
  float_count = 6;
  EXPECT_EQ(ops_.RequestReachability(pose, seed, false, out).code, kFault);
  EXPECT_EQ(log_.Count(debug, "Size of float container is 6, expecting 7"), 1u);
  EXPECT_FALSE(out.first);
  EXPECT_EQ(server_->Requests().back().int_args, std::vector<std::int32_t>{0});
}

TEST_F(OperationsRpcTest, UploadCarriesNameChecksumBitsAndContent) {
  Start(Answer([](const Request&, Reply&) {}));
  const std::vector<std::uint8_t> content{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint32_t crc = korvan::base::Crc32(content);
  ASSERT_GE(crc, 0x80000000u); // travels as a negative integer
  ASSERT_EQ(ops_.SendFile(64, "p.proj", crc, content).code, kOk);
  const Request request = OnlyRequest();
  EXPECT_EQ(request.procedure_id, 64);
  EXPECT_EQ(request.string_args, std::vector<std::string>{"p.proj"});
  ASSERT_EQ(request.int_args.size(), 1u);
  EXPECT_LT(request.int_args[0], 0);
  EXPECT_EQ(static_cast<std::uint32_t>(request.int_args[0]), crc);
  EXPECT_EQ(request.raw_bytes_arg, content);
}

struct DownloadCase {
  const char* name;
  std::vector<std::string> names; // what the reply carries
  std::vector<std::uint8_t> bytes;
  bool flip_crc;
  bool send_crc;
  int code;
  const char* line;
};

TEST_F(OperationsRpcTest, DownloadChecksNameAndChecksum) {
  DownloadCase current;
  Start(Answer([&](const Request&, Reply& reply) {
    reply.string_container = current.names;
    reply.raw_bytes_container = current.bytes;
    std::uint32_t crc = korvan::base::Crc32(current.bytes);
    if (current.flip_crc) {
      crc = ~crc;
    }
    if (current.send_crc) {
      reply.int_container = {static_cast<std::int32_t>(crc)};
    }
  }));
  const std::vector<std::uint8_t> body{'<', 'r', 'o', 'b', 'o', 't', '/', '>'};
  const DownloadCase cases[] = {
      {"valid", {"R.urdf"}, body, false, true, kOk, ""},
      {"empty file", {"R.urdf"}, {}, false, true, kOk, ""},
      {"trailing blank", {"R.urdf "}, body, false, true, kFault, "Wrong filename is returned"},
      {"inverted checksum", {"R.urdf"}, body, true, true, kFault, "CRC32 checksum mismatch"},
      {"no name",
       {},
       body,
       false,
       true,
       kFault,
       "Size of string container is 0, expecting at least 1"},
      {"no checksum",
       {"R.urdf"},
       body,
       false,
       false,
       kFault,
       "Size of int container is 0, expecting at least 1"},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    current = c;
    log_.Clear();
    std::vector<std::uint8_t> out{9, 9};
    EXPECT_EQ(ops_.RequestFile(5, "R.urdf", out).code, c.code);
    if (c.code == kOk) {
      EXPECT_EQ(out, c.bytes);
    } else {
      EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9}));
      EXPECT_EQ(log_.Count(debug, c.line), 1u);
    }
    const Request request = server_->Requests().back();
    EXPECT_EQ(request.procedure_id, 5);
    EXPECT_EQ(request.string_args, std::vector<std::string>{"R.urdf"});
  }
  EXPECT_EQ(server_->Requests().size(), std::size(cases)); // a mismatch is final
}

} // namespace
