// The two entry points the library exports; everything else is hidden.
#include "brenvoria/capi/engine.h"

#define BRV_EXPORT __attribute__((visibility("default")))

extern "C" BRV_EXPORT const EnginePluginDescriptor* pv_android_engine_plugin_v1(void) {
  return &brv::capi::descriptor();
}

extern "C" BRV_EXPORT int32_t pv_android_copy_text_layout_v1(PluginHandle* h, uint64_t* revision, char* out,
                                                              size_t cap) {
  return brv::capi::copy_text_layout(h, revision, out, cap);
}
