#pragma once

namespace velmora {

// What a withdrawal found that the application must hear of; whatever the
// computer answered is not reported.
enum class WithdrawOutcome {
    done,           // asked, or nothing to ask with
    keyringFailed,  // the keyring could not keep a renewed sign-in, which the session revoked
};

}  // namespace velmora
