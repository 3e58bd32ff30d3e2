// Reading an image's debugging information without risking the process that
// reads it. The DWARF library can fail on a damaged image in ways that end
// the process (a double free inside the library, for one), and this process
// may be an IDE holding unsaved work. So the whole read is made first in a
// child process, a copy of this one made by fork, and made here only when the
// child read the same bytes to the end: the library reads the same way in
// both, so what the child survived this process survives too.
#pragma once

#include <libelf.h>

#include <chrono>
#include <cstdint>
#include <functional>

class TDWarfTree;

// Runs work in a child process and answers whether it returned there. A
// child that dies, throws or ends without returning from work answers false,
// and so does a child that cannot be made, one that has used cpuLimit of
// processor time (the system ends it then) and one still running when
// waitLimit has passed (it is killed then). The child is always reaped
// before the answer.
//
// Work that loops without end is told by the processor time it spends, not
// by the time it takes: on a loaded machine, or under an emulator, a child
// that reads a sound image can take seconds to finish while using a fraction
// of that. The wait limit is only for a child that never runs at all (one
// held by a lock another thread took before the fork), and is the longer.
//
// The child is a copy of a process that may run other threads: only the
// forking thread lives on in it, and locks other threads held stay taken.
// glibc's fork leaves its allocator usable in the child, and work should
// take no other lock. The child dies of a fatal signal by its default action,
// whatever handler this process installed, leaves no core file, and writes
// nothing through std::cout (its buffer still holds this process's unwritten
// text); it ends with _exit, so no exit handler of this process runs in it.
bool RunsToItsEndApart(const std::function<void()>& work, std::chrono::seconds cpuLimit,
                       std::chrono::milliseconds waitLimit);

// Whether ReadDwarfTreeGuarded reads in a child first. GCC's
// AddressSanitizer runtime takes no lock of its allocator around fork, so a
// child made while another thread of this process allocates can wait for
// ever on the lock that thread held, and a sound image would be refused at
// the limit. That checking build reads in this process; every other build,
// the product's and the fuzzing one's included, reads apart.
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
constexpr bool ReadsApart = false;
#else
constexpr bool ReadsApart = true;
#endif

// How much processor time the child may spend on the read: far more than
// any image's debugging information takes to read, which is milliseconds.
constexpr std::chrono::seconds ReadApartCpuLimit{10};
// How long the read may take in all before the child is killed.
constexpr std::chrono::milliseconds ReadApartWaitLimit{60000};

// The symbol database of the image as the TDWarfTree constructor reads it
// (arguments and ok as there), read here only after a child process read it
// to the end within ReadApartCpuLimit and ReadApartWaitLimit; null when it did not: the image's
// debugging information cannot be read. Before the child reads, the whole
// image file is read into the libelf handle's memory (ELF_C_FDREAD: the
// handle no longer reads its file descriptor), so both reads see the same
// bytes even when the file is being rewritten meanwhile.
// An image read to its end in a child before, the same bytes as the same
// generation, is read here at once.
TDWarfTree* ReadDwarfTreeGuarded(Elf* elf, int processorGeneration, Elf32_Phdr* programHeaders, bool* ok);

// How many images read to their end in a child ReadDwarfTreeGuarded keeps
// to read at once when they come again (the latest ones).
constexpr size_t SoundReadsKept = 8;

// Forgets the images read to their end in a child: the next read of each is
// made in a child again (a benchmark of the first read of an image).
void ForgetSoundReads();

// How many reads ReadDwarfTreeGuarded has made in a child process so far.
uint64_t GuardedReadsMadeApart();
