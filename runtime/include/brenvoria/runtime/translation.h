// The translation overlay's state in the runtime. It holds the two switches and the
// request-pending flag the session reads; the overlay's maps and queues join it when the
// overlay is built.
#pragma once

namespace brv::runtime {

struct TranslationState {
  bool enabled = false;          // translation is switched on
  bool request_enabled = false;  // the second switch: the per-frame sync runs only with both
  bool request_pending = false;  // a new request waits for the host; read and cleared by the session
};

}  // namespace brv::runtime
