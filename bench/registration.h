// The benchmark groups, registered by main in the order they run.
#pragma once

namespace pbxbench {

void RegisterVirtualTimeBenchmarks();
void RegisterTraceBenchmarks();
void RegisterRealTimeBenchmarks();

}  // namespace pbxbench
