// IBAN validity for the e-invoice reader, which takes only valid payee
// accounts: compact form (upper case, letters and numbers only), 15 to 34
// characters, the country's length where one is known, and ISO 7064
// MOD 97-10 check digits. A stand-in until VelbroCore carries the shared
// IBAN validator; it must answer exactly as that one does. Pure, thread-safe.
#pragma once

#include <string_view>

namespace velbro {

bool isValidIban(std::string_view text);

}  // namespace velbro
