// How the host's heap is kept: a station runs for months.
#pragma once

namespace pbxhost {

// At the start, before any thread.
// - glibc gives each new thread that meets a busy arena one of its own, up
//   to eight a core, and keeps what each freed. The front desk's connections
//   come and go on threads of their own: two arenas are enough for its pace.
// - The desk's pages and downloads grow with the day's calls. Built in an
//   arena, each a little larger than the last, they leave it in pieces that
//   stay resident; mapped on their own (64 kB and up), they go back whole
//   when freed.
void SetUpHeap();

// Hands the arenas' free whole pages back to the system: glibc by itself
// gives back only an arena's top.
void ReturnFreeHeapPages();

}  // namespace pbxhost
