// Linked into the DDS tests that run under the sanitizers, and into the
// simulator of a sanitizer tree, which some of them start as a process.
//
// Fast DDS is not built with the thread sanitizer. Its discovery threads take
// its internal locks in orders TSan flags as potential deadlocks, it frees
// reader proxies and locators, copies, regrows and refills payloads its send threads last
// touched (or are still putting on the socket, or the guard's send last read) under its own
// locks and reference counts, and its type lookup compares
// and frees type identifiers that its send threads still read, and its discovery frees endpoint
// data that its serializer last copied on another thread; none of that involves our code. The
// race entries name only those library functions, so races of our own code are still reported.

// The sanitizers' runtimes look these hooks up at run time, so they must stay
// visible whatever the tree's default visibility.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "deadlock:libfastdds.so\n"
         "race:eprosima::fastdds::rtps::ReaderProxy::stop\n"
         "race:eprosima::fastdds::rtps::ReaderLocator::stop\n"
         "race:eprosima::fastdds::rtps::SerializedPayload_t::copy\n"
         "race:eprosima::fastdds::dds::builtin::TypeLookupManager::check_type_identifier_received\n"
         "race:_Sp_counted_ptr<eprosima::fastdds::dds::xtypes::TypeIdentifier*\n"
         "race:eprosima::fastdds::rtps::TopicPayloadPool::do_get_payload\n"
         "race:eprosima::fastdds::dds::DataWriterImpl::perform_create_new_change\n"
         "race:eprosima::fastdds::rtps::UDPTransportInterface::send\n"
         "race:eprosima::fastcdr::Cdr::serialize_array\n";
}

// Fast DDS 3.1 loses a reference to a reader's in-process handle (the one
// object BaseReader::init allocates) when two threads fill a writer's cached
// handle at once: a reliable writer matching a reader of the same process
// fills it under its mutex, and the match's first in-process heartbeat, on the
// participant's event thread, fills it without. The handle then outlives its
// reader. It happens at the match, whatever the order of teardown, and no
// reader of ours can keep the handle: a reader never deleted stays reachable
// from the participant factory and is no leak, so this entry hides nothing of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:eprosima::fastdds::rtps::BaseReader::init\n";
}
