// The framework's version text, shown in test messages and the about box.
#pragma once

const char* FrameworkVersionText();
