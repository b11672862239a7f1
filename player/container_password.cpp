/*
 * Carries the container password from the build's secrets into the engine's crypto parameters, and
 * later clears it from the database component and its session. The first function belongs before
 * an open, the second after it.
 */
#include "player/container_password.h"

#include "container-config/key_chain.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "player-secrets/player_secrets.h"

void SetContainerCrypto(vlr::TVLRCryptoParamsEditor& params) {
  TPlayerSecrets secrets = PlayerSecrets();
  WideString password = UnwrapStoredKey(secrets.ContainerPasswordText);
  TWipeOnExit wipe_password(password);
  TWipeOnExit wipe_text(secrets.ContainerPasswordText);
  // An 8-bit text, as the engine keys its cipher with bytes.
  AnsiString bytes = WideToAnsi(password);
  params.SetPassword(bytes);
  // The guards above do not cover this byte copy.
  SecureZero(bytes.data(), bytes.size());
  params.SetCryptoAlgorithm(vlr::craRijndael_128);
  params.SetCryptoMode(vlr::acmCBC);
}

void WipeContainerPassword(vlr::TVLRDatabase& database) {
  database.CryptoParams().SetPassword("");
  // Without a session there is only the component's copy to clear.
  if (vlr::TVLRBaseSession* session = database.Handle()) session->CryptoParams().Password.Wipe();
}
