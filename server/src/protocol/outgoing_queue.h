// The queue of complete outgoing messages that only the writer thread drains.
#pragma once

#include "json/json.h"
#include "protocol/channel.h"

namespace quillmark::protocol {

// Producer handles are held by the serve loop, the server context, the progress sink and the
// state listener; the writer ends once all of them are released and the queue is drained.
using OutgoingSender = Sender<json::Json>;
using OutgoingReceiver = Receiver<json::Json>;

} // namespace quillmark::protocol
