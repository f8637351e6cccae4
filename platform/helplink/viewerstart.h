// The system's part of the editor's side of the help link (helplink/viewerlink.h), for
// helplink alone: viewerlink_posix.cpp (a socket pair, fork and exec) and viewerlink_win32.cpp
// (an anonymous pipe, CreateProcessW).
#pragma once

#include <cstdint>
#include <string>

// The editor's end of one viewer's channel: a descriptor, or a handle on Windows.
using TViewerChannel = intptr_t;
constexpr TViewerChannel NoViewerChannel = -1;

// Starts `viewer` with "--owner", `file` and `context`, the other end of the channel its
// standard input, and no other descriptor or handle of this process; NoViewerChannel when it
// could not be started.
TViewerChannel StartViewer(const std::string& viewer, const std::string& file, int context);
// Sends `line` whole without waiting; false when the viewer has closed its end (or its input
// is full: a viewer that reads nothing is as good as closed).
bool SendToViewer(TViewerChannel channel, const std::string& line);
void CloseViewerChannel(TViewerChannel channel);
