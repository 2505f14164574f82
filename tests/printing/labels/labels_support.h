// The label records in tests: the memory manager for the language texts, the
// texts the label module uses, and the boxes it shows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager_fixture.h"
#include "base/strings/lengthbyte.h"
#include "printing/labels/etikett.h"
#include "ui/boxes/scripted_box_backend.h"

namespace labeltest {

// A length-byte field as text.
inline std::string Pascal(const uint8_t* p, uint16_t size)
{
    std::string s;
    PascalToCString(s, p, size);
    return s;
}

inline void SetFace(EtikettSchrift& s, const char* face)
{
    // Byte by byte: a face may fill the whole field, without its NUL.
    std::memset(s.bytes + EtikettSchrift::kOffFaceName, 0, EtikettSchrift::kFaceNameLength);
    std::memcpy(s.bytes + EtikettSchrift::kOffFaceName, face,
                std::min(std::strlen(face), EtikettSchrift::kFaceNameLength));
}

// A length-byte text of random characters (no NUL), the rest of the field zero.
inline void RandomText(std::mt19937& rng, uint8_t* field, size_t size)
{
    std::memset(field, 0, size);
    const size_t n = std::uniform_int_distribution<size_t>(0, size - 1)(rng);
    field[0] = uint8_t(n);
    for (size_t i = 1; i <= n; ++i)
        field[i] = uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
}

// A format of random bytes that is consistent: texts and paths are length-byte
// texts with zero tails, a picture is printed exactly when it has a path.
inline std::unique_ptr<EtikettFormat> RandomFormat(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto f = std::make_unique<EtikettFormat>();
    auto* raw = reinterpret_cast<uint8_t*>(f.get());
    for (size_t i = 0; i < sizeof(EtikettFormat); ++i)
        raw[i] = uint8_t(rng());
    for (auto& t : f->text)
        RandomText(rng, t, sizeof t);
    for (LabelPicture& b : f->bild) {
        if (rng() % 3 == 0)
            std::memset(b.Pfad(), 0, LabelPicture::kPfadLength);
        else
            RandomText(rng, b.Pfad(), LabelPicture::kPfadLength);
        b.SetDruck(b.Pfad()[0] != 0 ? 1 : 0);
    }
    return f;
}

class LabelFixture : public memtest::MemFixture {
protected:
    LabelFixture() : MemFixture(memtest::GrowingArena(16 << 20, 1 << 20, 1 << 20))
    {
        base::LanguagePool_Reset();
        for (int n : {9, 10, 11, 12, 13, 15, 16, 38})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).c_str());
        for (int n = 1401; n <= 1423; ++n)
            base::LanguagePool_AddText(n,
                                       ("Text " + std::to_string(n) + " der Vorgaben, lang genug zum Kuerzen").c_str());
        base::LanguagePool_AddText(844, "Zu viele Etiketten");
        base::LanguagePool_AddText(845, "Abstand zu klein");
        base::LanguagePool_AddText(846, "Etikettendaten fehlen: %1");
        boxes_.SetUnexpectedAnswer(ui::IDOK);
        previous_ = ui::SetMessageBoxBackend(&boxes_);
    }
    ~LabelFixture() override
    {
        ui::SetMessageBoxBackend(previous_);
        g_EtikettFormat = nullptr;
        g_EtikettDruckDaten = nullptr;
        g_ProjektDaten = nullptr;
        base::LanguagePool_Reset();
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes_.Boxes())
            out.push_back(b.text);
        return out;
    }

    ui::ScriptedBoxBackend boxes_;
    ui::MessageBoxBackend* previous_ = nullptr;
};

}  // namespace labeltest
