// One viewer per help file, and a new one for a file whose viewer has gone.
#include "helplink/viewerlink.h"

#include "helplink/ownerlink.h"
#include "helplink/viewerstart.h"

#include <map>

namespace {

// The open channel of each help file's viewer. Only the GUI thread asks for help.
std::map<std::string, TViewerChannel>& Channels()
{
    static std::map<std::string, TViewerChannel> channels;
    return channels;
}

} // namespace

bool ShowInViewer(const std::string& viewer, const std::string& file, int context)
{
    auto& channels = Channels();
    const auto open = channels.find(file);
    if (open != channels.end()) {
        // A closed viewer has closed its end: the send fails and a new one is started.
        if (SendToViewer(open->second, TopicLine(context)))
            return true;
        CloseViewerChannel(open->second);
        channels.erase(open);
    }
    const TViewerChannel channel = StartViewer(viewer, file, context);
    if (channel == NoViewerChannel)
        return false;
    channels[file] = channel;
    return true;
}
