/*
 * Writes topic requests as text lines and cuts a byte stream back into lines.
 */
#include "helplink/ownerlink.h"

std::string TopicLine(int context) { return std::to_string(context) + "\n"; }

std::vector<std::string> TOwnerLines::Take(const char* data, size_t size)
{
    FPending.append(data, size);
    std::vector<std::string> lines;
    // "12\n3" gives "12" and leaves "3" pending.
    for (size_t end; (end = FPending.find('\n')) != std::string::npos; FPending.erase(0, end + 1))
        lines.push_back(FPending.substr(0, end));
    return lines;
}
