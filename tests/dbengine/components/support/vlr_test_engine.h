// The engine started for a scope with every unit up to the components:
// codecs, storage, tables, expressions and the components' local engine and
// main components ("MEMORY" and "TEMP" listed, local factories installed).
#pragma once

namespace vlr::components_test {

class TEngineScope {
 public:
  TEngineScope();
  ~TEngineScope();
  TEngineScope(const TEngineScope&) = delete;
  TEngineScope& operator=(const TEngineScope&) = delete;
};

}  // namespace vlr::components_test
