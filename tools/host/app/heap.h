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

// For the station's run only, before any thread: starts the program again
// in its own process with glibc's per-thread caches off, unless the caller
// chose their size in GLIBC_TUNABLES. Each thread of the desk's server
// keeps up to seven freed blocks of every small size for itself; a block
// held there pins its page of the arena, and as each thread meets answers
// of every size (larger as the day's calls grow) the resident heap grows by
// some 2 MB over the first hours. Returns only when the program cannot be
// started again (no /proc): it then goes on with the caches.
void TurnOffThreadCaches(char** argv);

// Hands the arenas' free whole pages back to the system: glibc by itself
// gives back only an arena's top.
void ReturnFreeHeapPages();

}  // namespace pbxhost
