// The editor's side of its help viewers (the viewer's side: helplink/ownerlink.h). Each
// viewer runs as a program of its own, started with "--owner" and the write end of a socket
// as its standard input: a line with a topic number shows that topic and brings the viewer to
// the front, and the end of the input closes it. The editor keeps the other end open while it
// runs, so its viewers end with it, a kill -9 included, since the kernel closes the socket of
// a dead process. One viewer per help file: a second request for the same file goes to the
// viewer that is open.
#pragma once

#include <string>

// Shows `file` at topic `context` in the viewer program `viewer` (a path): in the viewer this
// process started for `file` when it is still open, else in a new one. The viewer is started
// with no descriptor but its standard ones, and is no child of this process. False when no
// viewer could be started or reached.
bool ShowInViewer(const std::string& viewer, const std::string& file, int context);
