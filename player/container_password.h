// The container password: one for every container, held only enciphered in
// the build's secrets (player-secrets/) and unwrapped at each open. The plain
// text lives only inside the database's crypto parameters until the database
// is open, and is wiped on every other road; it is never logged.
#pragma once

#include "dbengine/codecs/vlr_crypto_params_editor.h"
#include "dbengine/components/vlr_database.h"

// Sets the password, Rijndael-128 and CBC on the parameters, as every
// container is enciphered.
void SetContainerCrypto(vlr::TVLRCryptoParamsEditor& params);
// Once the database is open the engine keeps what it needs to read and write
// pages in its own cipher state: the password is wiped from the database
// component's parameters and from its session's. The next open sets it again.
void WipeContainerPassword(vlr::TVLRDatabase& database);
