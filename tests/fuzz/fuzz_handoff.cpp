// The hand-off channel's decoder on arbitrary payloads: never crashes, and
// whatever it accepts encodes back to the same message.
#include "services/WindowRegistry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<TChannelMessage> message = DecodeMessage(payload);
    if (!message)
        return 0;
    const std::optional<TChannelMessage> again = DecodeMessage(EncodeMessage(*message));
    if (!again || again->MessageKind != message->MessageKind ||
        !(again->Payload == message->Payload) || !(again->WindowState == message->WindowState) ||
        again->ReplyBy != message->ReplyBy)
        std::abort();
    return 0;
}
