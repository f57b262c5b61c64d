// The contract suite against the X11 backend.
#include "platform/contract/contract.h"
#include "x11_harness.h"

// Registers the shared platform contract suite under the name x11, with a factory that allocates a
// new X11Harness on each call.
KRV_INSTANTIATE_PLATFORM_CONTRACT(X11, krv::contract::HarnessFactory{
                                           "x11", [] {
                                               return std::unique_ptr<krv::contract::PlatformHarness>(
                                                   new krv::x11test::X11Harness);
                                           }});
