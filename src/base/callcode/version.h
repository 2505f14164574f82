// The framework's version text, shown in test messages and the about box.
#pragma once

namespace base {

const char* FrameworkVersionText();

}  // namespace base
