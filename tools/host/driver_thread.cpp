#include "driver_thread.h"

namespace pbxhost {

DriverThread::DriverThread(PbxRun run, DriverHost& host)
    : thread_([this, run, &host] {
          run(&host);
          finished_ = true;
      }) {}

DriverThread::~DriverThread() { Join(); }

void DriverThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace pbxhost
