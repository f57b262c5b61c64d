// The contract suite against the KWin backend, on native Wayland windows of the test client.
#include "kwin_harness.h"
#include "platform/contract/contract.h"

KRV_INSTANTIATE_PLATFORM_CONTRACT(KWin, krv::contract::HarnessFactory{
                                            "kwin", [] {
                                                return std::unique_ptr<krv::contract::PlatformHarness>(
                                                    new krv::kwintest::KWinHarness);
                                            }});
