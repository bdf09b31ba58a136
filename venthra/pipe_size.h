// Pipes between programs hold 64 KiB by default: a frame of video then crosses in many small
// writes and reads, each waking the other side. A larger pipe lets a whole frame or more go
// across at once.
#pragma once

namespace venthra {

// Only advice: when fd is a pipe, asks the kernel to let it hold 1 MiB (or as much as it
// allows, if it grants less); anything else, or a refusal, leaves it as it is.
void EnlargePipe(int fd);

}  // namespace venthra
