// The container password: one for every container, held only enciphered in
// the build's secrets (player-secrets/) and unwrapped at each open. The plain
// text lives only inside the database's crypto parameters and is wiped on
// every other road; it is never logged.
#pragma once

#include "dbengine/codecs/vlr_crypto_params_editor.h"

// Sets the password, Rijndael-128 and CBC on the parameters, as every
// container is enciphered.
void SetContainerCrypto(vlr::TVLRCryptoParamsEditor& params);
