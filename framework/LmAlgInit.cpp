#include "framework/LmAlgInit.h"

#include "platform/Os.h"

namespace {

// A host error report that unwinds out of the object's operations in this process ends
// only that operation; the process keeps serving.
template <typename F>
void Guarded(F f)
{
    try {
        f();
    } catch (const HostErrorUnwind&) {
    }
}

} // namespace

void LmAlgInit() { LmAlgMain(AlgoCreate); }

void LmAlgMain(ZLTAlgorithm* (*create)())
{
    static const u32 kStartOnly[] = {1, kLmSigStart};
    static const u32 kAny[] = {0};

    ZLTAlgorithm* alg = nullptr;
    Guarded([&] { alg = create(); });

    if (!alg) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        OsSignal* sig = OsSigReceive(kStartOnly);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        // A request too short to carry the pointer carries none.
        ProgAPI* api = OsSigSize(&sig) >= sizeof(LmStartRequest)
                           ? reinterpret_cast<LmStartRequest*>(sig)->api_p
                           : nullptr;
        Guarded([&] { alg->ProgApiPtrSet(api); });
        OsSignal* reply = OsSigAlloc(sizeof(LmStartReply), kLmSigStart);
        reinterpret_cast<LmStartReply*>(reply)->alg_p = alg;
        OsSigSend(&reply, OsSigSender(&sig));
        dbgprintf("LmAlgInit():  Sent ptr to ZLTAlgorithm.\n");
        OsSigFree(&sig);
    }

    for (;;) {
        OsSignal* sig = OsSigReceive(kAny);
        if (sig->sigNo == kLmSigDestroy) {
            if (alg) {
                Guarded([&] { ZLTAlgorithm::AlgorithmDestruct(alg); });
                alg = nullptr;
            }
            OsSignal* reply = OsSigAlloc(sizeof(u32), kLmSigDestroy);
            OsSigSend(&reply, OsSigSender(&sig));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        OsSigFree(&sig);
    }
}
