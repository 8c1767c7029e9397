// The module's main process: creates the algorithm object, answers the host's start
// signal with it and destroys it on the destroy signal.
#pragma once

#include "framework/ZLTAlgorithm.h"

// Signal numbers exchanged with the host.
constexpr u32 kLmSigStart = 3;
constexpr u32 kLmSigDestroy = 4;

// Start request (host to module): the host programming interface.
struct LmStartRequest {
    u32 sigNo;
    ProgAPI* api_p;
};

// Start reply (module to host): the algorithm object's ZLTAlgorithm interface.
struct LmStartReply {
    u32 sigNo;
    ZLTAlgorithm* alg_p;
};

// The factory of the algorithm object (built in the module buffer pool); null when it
// cannot be built.
ZLTAlgorithm* AlgoCreate();

// The main process body: LmAlgMain(AlgoCreate). Never returns.
[[noreturn]] void LmAlgInit();
// The main process body over the given factory. Never returns.
[[noreturn]] void LmAlgMain(ZLTAlgorithm* (*create)());
