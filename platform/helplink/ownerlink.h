// The help viewer's side of its owner's channel (the editor's side: helplink/viewerlink.h):
// the owner sends one line per request, the decimal topic number and a line feed; the end of
// the channel is the owner's end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The next piece of the channel (the viewer's standard input), waiting for one: the count of
// bytes put in `buffer`, 0 at the channel's end (the owner closed it or has gone).
size_t ReadFromOwner(char* buffer, size_t size);

// The line that asks the viewer for a topic.
std::string TopicLine(int context);

// The lines of the channel from its bytes as they are read, in whatever pieces they come.
class TOwnerLines {
public:
    // The lines completed by `data`, without their line feeds; an unended rest waits for the
    // next piece.
    std::vector<std::string> Take(const char* data, size_t size);

private:
    std::string FPending;
};
