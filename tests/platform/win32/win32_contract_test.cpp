// The platform contract on the Win32 backend.
#include <memory>

#include "platform/contract/contract.h"
#include "win32_harness.h"

// Runs the shared contract suite under the name Win32; the factory returns a new Win32Harness on
// each call and hands its ownership to the caller.
KRV_INSTANTIATE_PLATFORM_CONTRACT(Win32, krv::contract::HarnessFactory{
                                             "win32", [] {
                                                 return std::unique_ptr<krv::contract::PlatformHarness>(
                                                     new krv::win32test::Win32Harness);
                                             }});
