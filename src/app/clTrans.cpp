// Placeholder until the translation object is built: every lookup answers its default.
#include "app/clTrans.h"

struct TLanguageDocument {};

TTrans Translator;

TTrans::TTrans() = default;
TTrans::~TTrans() = default;

std::string TTrans::Translate(std::string_view, std::string_view, std::string_view def) const {
  return std::string(def);
}
