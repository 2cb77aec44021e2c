// The simulator as its own process, steered through its line protocol while
// a client in this process calls it over DDS.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "support/sim_process.h"
#include "support/wait_for.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using korvan::testing::SimProcess;
using Client = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                    zelt_msgs::msg::RPCReplyPubSubType>;

// The one answer line to `command`, which must be a JSON object.
Json Answer(SimProcess& sim, const std::string& command) {
  // Reads one line for each command, so a surplus or missing answer would shift all later ones.
  const std::string line = sim.Command(command);
  EXPECT_TRUE(Json::accept(line)) << "answer [" << line << "] to [" << command.substr(0, 80) << "]";
  // With false as the last argument a parse error gives a discarded value instead of an exception.
  // The checks then report it, and the caller gets an empty object to go on with.
  const Json answer = Json::parse(line, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << line;
  return answer.is_object() ? answer : Json::object();
}

TEST(SimProcessTest, ServesProceduresAndAnswersItsControlProtocol) {
  SimProcess sim({"--serial", "Pellan4-SIM0001", "--rt-hz", "100", "--stream-hz", "50"});
  // The first line comes unasked at start-up. It has to be read before any command is sent, or it
  // would be taken for that command's answer.
  const Json ready = Json::parse(sim.ReadLine());
  ASSERT_TRUE(ready["ready"].get<bool>());
  EXPECT_EQ(ready["serial_number"].get<std::string>(), "Pellan4-SIM0001");

  korvan::middleware::DefaultNode node("sim_process_test", 0, 10, {});
  // The service name uses the serial number with its dash turned into an underscore:
  // Pellan4-SIM0001 becomes Pellan4_SIM0001.
  Client client(node.participant, "korvan_zelt/RPC/Pellan4_SIM0001");

  zelt_msgs::msg::RPCRequest request;
  zelt_msgs::msg::RPCReply reply;
  request.procedure_id = 3;
  // The simulator is a separate process that has to be discovered first, so the match gets ten
  // seconds while each call gets two.
  ASSERT_TRUE(client.WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.string_container, (std::vector<std::string>{"v2.0"}));

  request.procedure_id = 6;
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  // The first three are DoF_e, DoF_m and their sum: 0, 7 and 7 here, and 1, 7 and 8 once DoF_e is
  // set to 1 below.
  EXPECT_EQ(reply.int_container, (std::vector<std::int32_t>{0, 7, 7, 0}));

  // A scripted failure, then the arguments of a call read back.
  EXPECT_TRUE(
      Answer(sim, R"({"cmd":"script","procedure":3,"fault":"fail","count":1})")["ok"].get<bool>());
  request.procedure_id = 3;
  // The call itself succeeds, because a reply does arrive; the scripted failure shows only in its
  // success flag.
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_FALSE(reply.success);

  request.procedure_id = 22;
  request.int_args = {1};
  request.string_args = {"plan A"};
  request.joint_groups = {2, 3};
  request.long_string_args.emplace_back("long text");
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_FALSE(reply.success) << "no plan runs outside plan execution, yet the call is kept";

  const Json requests = Answer(sim, R"({"cmd":"requests"})");
  const Json& list = requests["requests"];
  // The calls so far are 3, 6, 3 and 22. The two that failed are recorded like the others.
  ASSERT_EQ(list.size(), 4u);
  const std::size_t n = list.size();
  EXPECT_EQ(list[n - 4]["procedure"].get<std::int64_t>(), 3);
  EXPECT_EQ(list[n - 3]["procedure"].get<std::int64_t>(), 6);
  EXPECT_EQ(list[n - 2]["procedure"].get<std::int64_t>(), 3);
  const Json& last = list[n - 1];
  EXPECT_EQ(last["procedure"].get<std::int64_t>(), 22);
  EXPECT_EQ(last["name"], "ExecutePlan");
  EXPECT_EQ(last["int_args"], Json({1}));
  EXPECT_EQ(last["string_args"], Json({"plan A"}));
  EXPECT_EQ(last["joint_groups"], Json({2, 3}));
  EXPECT_EQ(last["long_string_args"], Json({"long text"}));

  // State set over the protocol is what the controller then reports.
  EXPECT_TRUE(
      Answer(
          sim,
          R"({"cmd":"set","fields":{"ctrl_mode":5,"DoF_e":1,"q_max":[10,11,12,13,14,15,16,17],"q_min":[-10,-11,-12,-13,-14,-15,-16,-17],"dq_max":[1,2,3,4,5,6,7,8],"tau_max":[1,2,3,4,5,6,7,8]}})")
          ["ok"]
              .get<bool>());
  // The command sets the mode and the limits together, so the lists already have the eight entries
  // that seven joints and one external axis need.
  const Json state = Answer(sim, R"({"cmd":"get"})")["state"];
  EXPECT_EQ(state["ctrl_mode"].get<std::int64_t>(), 5);
  EXPECT_EQ(state["model_name"].get<std::string>(), "Pellan4");
  // Clears the arguments left over from the plan call, so that procedure 6 is sent without any.
  request = {};
  request.procedure_id = 6;
  ASSERT_TRUE(client.SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.int_container, (std::vector<std::int32_t>{1, 7, 8, 0}));
  // Four limit lists of eight axes each: 4 times 8 is 32.
  EXPECT_EQ(reply.float_container.size(), 32u);

  // One good field and one unknown: the mode must stay at 5, as the next query checks, so nothing
  // is applied unless every name is known.
  const Json refused = Answer(sim, R"({"cmd":"set","fields":{"ctrl_mode":2,"no_such":1}})");
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_NE(refused["error"].get<std::string>().find("no_such"), std::string::npos);
  EXPECT_EQ(Answer(sim, R"({"cmd":"get"})")["state"]["ctrl_mode"].get<std::int64_t>(), 5);
  EXPECT_FALSE(Answer(sim, "not json")["ok"].get<bool>());

  EXPECT_TRUE(Answer(sim, R"({"cmd":"quit"})")["ok"].get<bool>());
  // The answer to quit comes before the process ends, and a requested end gives exit code 0.
  EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 0);
}

// Every line gets exactly one answer, a valid JSON object; a refused line
// changes nothing and the simulator goes on serving.
TEST(SimProcessTest, MalformedLinesAreRefusedOneAnswerEach) {
  SimProcess sim({"--serial", "Pellan4-MALFORMED1", "--rt-hz", "0", "--stream-hz", "0"});
  ASSERT_TRUE(Json::parse(sim.ReadLine())["ready"].get<bool>());
  // Kept for comparison after all the refused lines, to show that none of them left a mark.
  const Json before = Answer(sim, R"({"cmd":"get"})")["state"];
  ASSERT_TRUE(before.is_object());

  // A ping of exactly `bytes` bytes before its newline, padded in a field.
  constexpr std::size_t kMaxLine = 1 << 20;
  // The head is 21 bytes and the closing quote and brace are 2, so the bound of 1048576 takes
  // 1048553 padding characters. The length must be at least 23, or the subtraction wraps around.
  const auto Padded = [](std::size_t bytes) {
    const std::string head = R"({"cmd":"ping","pad":")";
    return head + std::string(bytes - head.size() - 2, 'x') + "\"}";
  };
  // The NUL is added as a single character, because a literal converted to a string would end at
  // it.
  const std::string nul_inside = std::string(R"({"cmd":"pi)") + '\0' + R"(ng"})";
  const std::string nul_after = std::string(R"({"cmd":"ping"})") + '\0';
  const struct {
    const char* what;
    std::string line;
    // Part of the expected error text, so a line refused for some other reason fails its case. The
    // line at the bound shows this: it is read in full and then refused for its pad field, not for
    // its length.
    const char* error_mentions;
  } cases[] = {
      {"blank line", "", "not JSON"},
      {"only blanks", " \t\r", "not JSON"},
      {"deep nesting", std::string(30000, '['), "nesting"},
      {"integer beyond its field", R"({"cmd":"set","fields":{"ctrl_mode":1099511627781}})",
       "ctrl_mode"},
      {"count beyond int", R"({"cmd":"script","procedure":3,"fault":"fail","count":1099511627776})",
       "count"},
      {"float beyond float", R"({"cmd":"set","fields":{"gripper_width":1e39}})", "gripper_width"},
      {"number beyond double", R"({"cmd":"set","fields":{"gripper_force":1e400}})", "overflow"},
      {"hex number", R"({"cmd":"set","fields":{"ctrl_mode":0x10}})", "not JSON"},
      {"fraction for an integer", R"({"cmd":"set","fields":{"ctrl_mode":2.5}})", "ctrl_mode"},
      {"string for an integer", R"({"cmd":"set","fields":{"ctrl_mode":"5"}})", "ctrl_mode"},
      {"number for a bool", R"({"cmd":"set","fields":{"program_running":1}})", "program_running"},
      {"negative for unsigned", R"({"cmd":"set","fields":{"system_state":-1}})", "system_state"},
      {"one bad field of two", R"({"cmd":"set","fields":{"ctrl_mode":3,"safety_inputs":[true]}})",
       "safety_inputs"},
      {"wrong element type", R"({"cmd":"set","fields":{"q_max":[1,2,"x"]}})", "q_max"},
      {"no such group", R"({"cmd":"set","fields":{"joint_groups.4.torque":[1]}})", "joint group"},
      {"huge group count", R"({"cmd":"set","fields":{"joint_group_count":1099511627776}})",
       "joint_group_count"},
      {"procedure beyond 16 bits", R"({"cmd":"script","procedure":65539,"fault":"fail"})",
       "procedure"},
      {"negative delay", R"({"cmd":"script","procedure":3,"fault":"delay","delay_ms":-5})",
       "delay_ms"},
      {"unknown fault", R"({"cmd":"script","procedure":3,"fault":"sometimes"})", "sometimes"},
      {"unknown stream", R"({"cmd":"pause","stream":"video"})", "video"},
      {"event level beyond 16 bits", R"({"cmd":"event","level":70000,"id":1})", "level"},
      {"unknown command", R"({"cmd":"fly"})", "fly"},
      {"command not a string", R"({"cmd":5})", "cmd"},
      {"no command", R"({"nocmd":1})", "cmd"},
      {"not an object", "[1,2]", "object"},
      {"trailing text", R"({"cmd":"ping"} x)", "not JSON"},
      {"NUL inside a string", nul_inside, "not JSON"},
      {"NUL after the object", nul_after, "not JSON"},
      {"bytes that are not UTF-8", "{\"cmd\":\"\xff\xfe\"}", "not JSON"},
      {"very long line", R"({"cmd":"ping","pad":")" + std::string(2 << 20, 'x') + "\"}", "longer"},
      {"64 MiB line", std::string(64 << 20, ' '), "longer"},
      {"one byte over the bound", Padded(kMaxLine + 1), "longer"},
      {"line at the bound is read", Padded(kMaxLine), "[pad]"},
      {"unknown field", R"({"cmd":"script","procedure":3,"fault":"fail","cout":1})", "[cout]"},
      {"field of a command without any", R"({"cmd":"ping","x":1})", "[x]"},
      {"unknown field of a step", R"({"cmd":"script","procedure":3,"more":[{"delay":1}]})",
       "[delay]"},
      {"key twice", R"({"cmd":"set","fields":{"ctrl_mode":3,"ctrl_mode":4}})", "twice"},
      {"command twice", R"({"cmd":"ping","cmd":"fault"})", "twice"},
      {"key twice deep inside",
       R"({"cmd":"programs","set":{"plans":[{"name":"A","nodes":[],"name":"B"}]}})", "twice"},
      {"time scale beyond its range",
       R"({"cmd":"primitives","set":{"calibration_time_scale":1e308}})", "calibration_time_scale"},
      {"speed beyond its range", R"({"cmd":"primitives","set":{"move_speed":1e308}})",
       "move_speed"},
      {"deceleration beyond its range", R"({"cmd":"arm","set":{"stop_deceleration":1e308}})",
       "stop_deceleration"},
  };
  // All cases go to the same process. If a long line drew two answers, the second would be read as
  // the answer to the following case and fail there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json answer = Answer(sim, c.line);
    // The default of true makes an answer without "ok" fail too, just as a missing error text
    // becomes an empty string that cannot contain the expected words.
    EXPECT_EQ(answer.value("ok", true), false);
    const std::string error = answer.value("error", "");
    EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
  }

  EXPECT_EQ(Answer(sim, R"({"cmd":"get"})")["state"], before);
  const Json runs = Answer(sim, R"({"cmd":"primitives"})")["primitives"];
  // The settings of primitives and arm are asked for by their own commands. 1e308 fits a double,
  // so those lines were refused by a range check and not by the number's parsing.
  EXPECT_EQ(runs["calibration_time_scale"], 1.0);
  EXPECT_EQ(runs["move_speed"], 0.5);
  EXPECT_EQ(Answer(sim, R"({"cmd":"arm"})")["arm"]["stop_deceleration"], 5.0);
  EXPECT_TRUE(Answer(sim, R"({"cmd":"requests"})")["requests"].empty());
  EXPECT_EQ(Answer(sim, R"({"cmd":"ping"})")["serial_number"], "Pellan4-MALFORMED1");
  // The far end of what is accepted: 65535 is the largest 16-bit value, and 3.0e38 lies just below
  // the largest float of about 3.4e38, while 1e39 was refused above.
  EXPECT_TRUE(
      Answer(sim, R"({"cmd":"set","fields":{"ctrl_mode":65535,"gripper_width":3.0e38}})")["ok"]
          .get<bool>());
  const Json after = Answer(sim, R"({"cmd":"get"})")["state"];
  EXPECT_EQ(after["ctrl_mode"], 65535);
  EXPECT_FLOAT_EQ(after["gripper_width"].get<float>(), 3.0e38f);
}

TEST(SimProcessTest, UnknownModelIsRefusedAtStart) {
  SimProcess sim({"--serial", "Nomodel-1"});
  // A failed start is also announced by one line on the same channel, with ready false and an
  // error that names the prefix.
  const Json ready = Json::parse(sim.ReadLine());
  EXPECT_FALSE(ready["ready"].get<bool>());
  EXPECT_NE(ready["error"].get<std::string>().find("Nomodel"), std::string::npos);
  // Exit code 1 tells a refused start from the 0 of a requested quit.
  EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 1);
}

} // namespace
