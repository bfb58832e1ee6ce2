// How the host's heap is kept: a station runs for months.
#pragma once

namespace pbxhost {

// At the start, before any thread: glibc gives each new thread that meets a
// busy arena one of its own, up to eight a core, and keeps what each freed.
// The front desk's connections come and go on threads of their own; two
// arenas keep the station's memory flat under a busy desk at no cost to its
// pace.
void LimitHeapArenas();

// Hands the heap's free whole pages back to the system. The desk's answers
// grow and shrink with the day's calls, and glibc gives back only the top of
// an arena: without this what a busy day once spread stays resident.
void ReturnFreeHeapPages();

}  // namespace pbxhost
