// Printer set-up files: names, the byte layout of both blocks, writing and
// reading back, damaged files refused, and the print manager choosing between
// the file, the wanted printer and the default printer.
#include "printing/druck/setupfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "printing/druck/druck.h"
#include "printing/druck/druck_support.h"
#include "support/scripted_boxes.h"

namespace {

using druck_test::FakePrinters;
using druck_test::LogRecorder;
using druck_test::WorkFolder;
using printing::Block;

TEST(SetupFile, DeviceNamesBlockByteForByte)
{
    // The names block is an 8-byte header of four little-endian 16-bit values (driver, device and
    // port offsets, then the default flags) followed by three 0-terminated strings; offsets count
    // from the block's start, so "CUPS" sits at 8, "Buero" at 8 + 5 = 13 and "cups" at 13 + 6 =
    // 19.
    const Block b = printing::MakeDevNames("CUPS", "Buero", "cups", printing::DN_DEFAULTPRN);
    const Block expected = {8, 0,   13,  0,   19,  0,   1, 0,   'C', 'U', 'P', 'S',
                            0, 'B', 'u', 'e', 'r', 'o', 0, 'c', 'u', 'p', 's', 0};
    EXPECT_EQ(b, expected);
    // 11 is the 8-byte header plus the three terminators: 4 + 5 + 4 + 11 = 24.
    EXPECT_EQ(b.size(), 4u + 5u + 4u + 11u);  // the lengths + 11
    // Reading the built block back must give the same names and flags, so the layout round-trips.
    const auto names = printing::ReadDevNames(b);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->driver, "CUPS");
    EXPECT_EQ(names->device, "Buero");
    EXPECT_EQ(names->port, "cups");
    EXPECT_EQ(names->defaultFlags, 1);
}

TEST(SetupFile, DeviceModeKeepsItsLayout)
{
    // The arguments after the name are orientation, copies and print quality, as the bytes checked
    // below show; the name is longer than its 32-byte field.
    const Block b = printing::MakeDevMode("Ein sehr langer Druckername der abgeschnitten wird", 2, 3, 600);
    // The mode is a fixed 156-byte record whatever the name's length.
    ASSERT_EQ(b.size(), 156u);
    EXPECT_EQ(b[36], 156);  // dmSize
    EXPECT_EQ(b[44], 2);    // dmOrientation
    EXPECT_EQ(b[54], 3);    // dmCopies
    // Fields are little-endian: 600 is 0x0258, so byte 58 holds 0x58 and byte 59 holds 0x02.
    EXPECT_EQ(b[58] | (b[59] << 8), 600);
    EXPECT_EQ(b[31], 0);  // the name cut and terminated in 32 bytes
    EXPECT_TRUE(printing::IsValidDevMode(b));
}

TEST(SetupFile, NameIsTheNumberInFiveDigitsInTheWorkFolder)
{
    WorkFolder work;
    // The number is padded with zeros to five digits; 123456 keeps all six, so the padding is a
    // minimum and never cuts digits.
    EXPECT_EQ(printing::SetupFileName(7), work.dir.str() + "/00007.KVP");
    EXPECT_EQ(printing::SetupFileName(42), work.dir.str() + "/00042.KVP");
    EXPECT_EQ(printing::SetupFileName(123456), work.dir.str() + "/123456.KVP");
}

TEST(SetupFile, WrittenAndReadBackEqual)
{
    WorkFolder work;
    printing::SetupFile setup{printing::MakeDevMode("Buero"), printing::MakeDevNames("CUPS", "Buero", "cups")};
    const std::string path = printing::SetupFileName(7);
    ASSERT_TRUE(printing::WriteSetupFile(path, setup));
    // Each block is preceded by a 4-byte size: 4 + 156 for the mode, then 4 + 24 for the names (8
    // header bytes and 5 + 6 + 5 bytes of strings).
    EXPECT_EQ(std::filesystem::file_size(path), 4 + 156 + 4 + 24u);
    printing::SetupFile back;
    ASSERT_EQ(printing::ReadSetupFile(path, back), printing::SetupRead::Ok);
    EXPECT_EQ(back.devMode, setup.devMode);
    EXPECT_EQ(back.devNames, setup.devNames);
    // The write leaves no ".tmp" file beside the set-up file.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A number with no file reads as Missing, a result distinct from Damaged.
    EXPECT_EQ(printing::ReadSetupFile(printing::SetupFileName(8), back), printing::SetupRead::Missing);
}

TEST(SetupFile, DamagedFilesAreRefused)
{
    // The good file is 188 bytes: mode size at 0..3, mode at 4..159, names size at 160..163, names
    // at 164..187; every damage below uses these offsets.
    const std::vector<uint8_t> good =
        printing::SetupFileBytes({printing::MakeDevMode("Buero"), printing::MakeDevNames("CUPS", "Buero", "cups")});
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"cut in the first size", [](auto& b) { b.resize(3); }},
        {"cut in the mode", [](auto& b) { b.resize(100); }},
        {"cut in the names", [](auto& b) { b.resize(b.size() - 1); }},
        {"bytes left over", [](auto& b) { b.push_back(0); }},
        {"mode size beyond the file",
         [](auto& b) {
             // 0x7FFFFFFF is the largest positive 32-bit size, so the refusal comes from exceeding
             // the file, not from a negative value.
             b[0] = 0xFF;
             b[1] = 0xFF;
             b[2] = 0xFF;
             b[3] = 0x7F;
         }},
        {"names size beyond the file",
         [](auto& b) {
             // With bytes 162 and 163 still 0, the names size becomes 65535 where only 24 bytes
             // follow.
             b[160] = 0xFF;
             b[161] = 0xFF;
         }},
        {"mode too small",
         [](auto& b) {
             // Removes mode bytes 60..155 and sets the size to match, so the framing stays
             // consistent and only the mode is shorter than its 156-byte layout.
             b.erase(b.begin() + 4 + 60, b.begin() + 4 + 156);
             b[0] = 60;
         }},
        {"mode's own size beyond its block",
         [](auto& b) {
             // The mode's own size field at offset 36 becomes 0x7FFF, larger than the 156-byte
             // block holding it.
             b[4 + 36] = 0xFF;
             b[4 + 37] = 0x7F;
         }},
        {"driver extra beyond its block", [](auto& b) { b[4 + 38] = 10; }},
        {"name offset outside", [](auto& b) { b[164 + 2] = 200; }},
        {"name without its end", [](auto& b) { b.back() = 'x'; }},
    };
    printing::SetupFile out;
    // The unchanged bytes must parse, so each Damaged result below comes from its own damage
    // alone.
    ASSERT_EQ(printing::ParseSetupFile(good, out), printing::SetupRead::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so damages never add up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        printing::SetupFile read;
        EXPECT_EQ(printing::ParseSetupFile(bytes, read), printing::SetupRead::Damaged);
    }
}

// The print manager's choice of printer, case by case.
TEST(PrinterSetup, NumberZeroTakesTheDefaultPrinterAndWritesNoFile)
{
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    // With no set-up number and no wanted printer, the default printer "Buero" is chosen and
    // carries the default flag.
    druck.EnsurePrinter(false);
    EXPECT_EQ(druck.CurrentNames().device, "Buero");
    EXPECT_EQ(druck.CurrentNames().defaultFlags, printing::DN_DEFAULTPRN);
    ASSERT_TRUE(druck.devMode);
    druck.SavePrinterSetup();
    // Number 0 means no set-up file, so saving leaves the work folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(work.dir.path()));
}

TEST(PrinterSetup, TheWantedPrinterIsTakenAndKeptWithItsMode)
{
    WorkFolder work;
    FakePrinters printers;
    // s refers to the settings record itself, so the wanted names set through it reach
    // LoadPrinterSetup below.
    PrintSettingsRec& s = DruckEinstellungen();
    s.wantedDevice = "Etiketten";
    s.wantedDriver = "CUPS";
    s.wantedPort = "cups";
    CDruck druck;
    // With driver, device and port all given, the names block is built from them and no device
    // mode is made.
    druck.LoadPrinterSetup();
    EXPECT_EQ(*druck.devNames, printing::MakeDevNames("CUPS", "Etiketten", "cups"));
    EXPECT_FALSE(druck.devMode);
    // Named already: kept, the mode with it.
    druck.devMode = printing::MakeDevMode("Etiketten", 2, 5);
    // A copy of the mode, so the check below proves the second load left its bytes unchanged.
    const Block mode = *druck.devMode;
    druck.LoadPrinterSetup();
    ASSERT_TRUE(druck.devMode);
    EXPECT_EQ(*druck.devMode, mode);
    // Only two of three given: the default printer.
    s.wantedPort = "";
    druck.EnsurePrinter(false);
    EXPECT_EQ(druck.CurrentNames().device, "Buero");
}

TEST(PrinterSetup, AStoredSetupWinsAndADamagedOneFallsBackToTheDefaultWithABox)
{
    WorkFolder work;
    FakePrinters printers;
    DruckEinstellungen().setupNumber = 7;
    const std::string path = printing::SetupFileName(7);
    ASSERT_TRUE(printing::WriteSetupFile(
        path, {printing::MakeDevMode("Etiketten", 2, 4), printing::MakeDevNames("CUPS", "Etiketten", "cups")}));
    CDruck druck;
    // A readable stored set-up wins over the default printer; its mode brings its copies, 4 here.
    druck.EnsurePrinter(false);
    EXPECT_EQ(druck.CurrentNames().device, "Etiketten");
    EXPECT_EQ(printing::ReadDevMode(*druck.devMode).Copies(), 4);

    // At 50 bytes the stored mode size of 156 cannot be met, so the file reads as Damaged.
    std::filesystem::resize_file(path, 50);
    // The box must appear, naming the file, and is answered with OK before the fallback.
    ScriptedBoxes boxes;
    boxes.ExpectContaining("00007.KVP", ui::IDOK);  // text 826 names the file
    druck.EnsurePrinter(false);
    EXPECT_EQ(druck.CurrentNames().device, "Buero");
}

// Prints with set-up 7 stored for "Etiketten", its device mode as `shape`
// leaves the default one, without the print dialog; the settings go back after.
void PrintWithStoredSetup(const std::function<void(printing::DevMode&)>& shape)
{
    using namespace printing;
    PrintSettingsRec& s = DruckEinstellungen();
    s.setupNumber = 7;
    s.printWithoutDialog = 1;
    s.showDialogOnce = 0;
    // Builds a fresh mode for "Etiketten", decodes it, lets the caller shape it and writes the
    // fields back into the same bytes, so the stored file carries the caller's changes.
    Block mode = MakeDevMode("Etiketten");
    DevMode m = ReadDevMode(mode);
    shape(m);
    WriteDevMode(mode, m);
    EXPECT_TRUE(WriteSetupFile(SetupFileName(7), {mode, MakeDevNames("CUPS", "Etiketten", "cups")}));
    CDruck druck;
    druck.OnFilePrint();
    // Only the number and the no-dialog flag are reset here; showDialogOnce stays 0.
    s.setupNumber = 0;
    s.printWithoutDialog = 0;
}

// A stored set-up's paper code, tray, duplex, colour and collation reach the
// printer the job is printed on; what a set-up does not name stays the queue's.
TEST(PrinterSetup, AStoredSetupsPaperTrayDuplexColourAndCollationReachThePrinter)
{
    struct Case {
        const char* name;
        uint32_t fields;
        int16_t paper, tray, duplex, color, collate;
        int paperWidth, paperHeight, paperCode, wantTray, wantDuplex, wantColor, wantCollate;
    };
    using namespace printing;
    // The five field bits that let the set-up's codes count.
    const uint32_t all = DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_DUPLEX | DM_COLOR | DM_COLLATE;
    // A code reaches the printer only when its field bit is set: with DM_PAPERSIZE alone, tray,
    // duplex and colour stay 0 and collation -1 whatever is stored, and a cleared paper bit or an
    // unknown code gives 2100 by 2970 with paper code 0. Sizes are in tenths of a millimetre,
    // Legal being 2159 by 3556.
    const Case cases[] = {
        {"Legal, lower tray, long edge, monochrome, collated", all, 5, 2, 2, 1, 1, 2159, 3556, 5, 2, 2, 1, 1},
        {"A3, manual, short edge, colour, not collated", all, 8, 4, 3, 2, 0, 2970, 4200, 8, 4, 3, 2, 0},
        {"A5 by its code alone", DM_PAPERSIZE, 11, 2, 2, 1, 1, 1480, 2100, 11, 0, 0, 0, -1},
        {"the codes without their field bits", 0, 5, 2, 2, 1, 1, 2100, 2970, 0, 0, 0, 0, -1},
        {"an unknown paper code", DM_PAPERSIZE, 9999, 0, 0, 0, 0, 2100, 2970, 0, 0, 0, 0, -1},
        {"Folio from the cassette", DM_PAPERSIZE | DM_DEFAULTSOURCE, 14, 14, 0, 0, 0, 2159, 3302, 14, 14, 0, 0, -1},
        {"a C size sheet", DM_PAPERSIZE, 24, 0, 0, 0, 0, 4318, 5588, 24, 0, 0, 0, -1},
        {"Letter rotated from the tractor", DM_PAPERSIZE | DM_DEFAULTSOURCE, 75, 8, 0, 0, 0, 2794, 2159, 75, 8, 0, 0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        FakePrinters printers;
        PrintWithStoredSetup([&c](DevMode& m) {
            // Replaces the fields word rather than adding to it, so only the case's bits and the
            // three always set decide which codes count.
            m.SetFields(DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY | c.fields);
            m.SetPaperSize(c.paper);
            m.SetDefaultSource(c.tray);
            m.SetDuplex(c.duplex);
            m.SetColor(c.color);
            m.SetCollate(c.collate);
        });
        // Exactly one printer is opened, the set-up's, not the default "Buero".
        ASSERT_EQ(printers.opened, std::vector<std::string>{"Etiketten"});
        const ui::PageSetup& got = printers.setups.back();
        EXPECT_EQ(got.paperWidth, c.paperWidth);
        EXPECT_EQ(got.paperHeight, c.paperHeight);
        EXPECT_EQ(got.paperCode, c.paperCode);
        EXPECT_EQ(got.tray, c.wantTray);
        EXPECT_EQ(got.duplex, c.wantDuplex);
        EXPECT_EQ(got.color, c.wantColor);
        EXPECT_EQ(got.collate, c.wantCollate);
    }
}

// A stored tray the print service has no name for leaves the queue's own
// tray: the job prints all the same, and the server's log names the tray and
// the printer. A tray with a name is not logged.
TEST(PrinterSetup, AStoredTrayWithoutAServiceNameIsLoggedAndTheJobPrints)
{
    using namespace printing;
    // Trays 8, 9, 10, 12, 256 and 300 are expected in the log; trays 1, 11, 14 and 15 are not.
    const struct {
        int16_t tray;
        bool logged;
    } cases[] = {{8, true},   {9, true},  {10, true},  {12, true},  {256, true},
                 {300, true}, {1, false}, {11, false}, {14, false}, {15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tray);
        WorkFolder work;
        FakePrinters printers;
        LogRecorder log;
        PrintWithStoredSetup([&c](DevMode& m) {
            // Adds the tray bit to the fields MakeDevMode set, unlike the test above, which
            // replaces them.
            m.SetFields(m.Fields() | DM_DEFAULTSOURCE);
            m.SetDefaultSource(c.tray);
        });
        ASSERT_EQ(printers.opened, std::vector<std::string>{"Etiketten"});
        // An unnamed tray still reaches the page set-up unchanged.
        EXPECT_EQ(printers.setups.back().tray, c.tray);
        // A single end-document call shows the job ran to its end once.
        EXPECT_EQ(std::count(printers.lastCalls.begin(), printers.lastCalls.end(), "end-document"), 1);
        if (c.logged) {
            ASSERT_EQ(log.entries.size(), 1u);
            // The log line names the tray's number and, in quotes, the printer.
            EXPECT_EQ(log.entries[0].first, "Druck: Papierschacht " + std::to_string(c.tray) +
                                                " hat beim Druckdienst keinen Namen, \"Etiketten\" druckt aus dem "
                                                "Standardschacht");
        } else {
            // gtest builds the streamed message only on failure, when entries is not empty, so
            // entries[0] is in range.
            EXPECT_TRUE(log.entries.empty()) << log.entries[0].first;
        }
    }
}

TEST(PrinterSetup, ASetupThatCannotBeWrittenIsReported)
{
    WorkFolder work;
    FakePrinters printers;
    DruckEinstellungen().setupNumber = 9;
    // A directory under the file's name makes writing the file fail.
    std::filesystem::create_directory(printing::SetupFileName(9));  // a folder in the file's place
    CDruck druck;
    druck.EnsurePrinter(true);
    ScriptedBoxes boxes;
    boxes.ExpectContaining("00009.KVP", ui::IDOK);  // text 827 names the file
    // Saving must report the failed write in a box naming the file.
    druck.SavePrinterSetup();
}

TEST(PrinterSetup, SavingHandsTheChosenNamesBackAndTakesTheCopies)
{
    WorkFolder work;
    FakePrinters printers;
    // 201 bytes each hold up to 200 characters and a terminator.
    char device[201] = "", driver[201] = "", port[201] = "";
    PrintSettingsRec& s = DruckEinstellungen();
    s.chosenDevice = device;
    s.chosenDriver = driver;
    s.chosenPort = port;
    s.setupNumber = 3;
    CDruck druck;
    // A 250-character device name, longer than the 200 the buffers take.
    druck.devNames = printing::MakeDevNames("CUPS", std::string(250, 'Q'), "cups");
    druck.devMode = printing::MakeDevMode("QQ", 1, 6);
    druck.SavePrinterSetup();
    // The copies come from the mode's copies field, 6 here.
    EXPECT_EQ(druck.copies, 6);
    // The name handed back is cut to 200 characters to fit the caller's buffer.
    EXPECT_EQ(std::string(device), std::string(200, 'Q'));
    EXPECT_EQ(std::string(driver), "CUPS");
    EXPECT_EQ(std::string(port), "cups");
    // The file keeps the whole name: 8 header bytes plus 5 + 251 + 5 string bytes make 269 = 4 +
    // 250 + 4 + 11.
    EXPECT_EQ(std::filesystem::file_size(printing::SetupFileName(3)), 4 + 156 + 4 + (4 + 250 + 4 + 11u));
}

}  // namespace

// The device-mode and device-names records read hand-written bytes and write
// the same bytes back.
TEST(SetupFile, TheRecordsReadAndWriteTheirBytesInPlace)
{
    // kSize + 4 leaves room for the 4 driver-extra bytes that byte 38 declares; every byte not set
    // below is 0.
    Block b(printing::DevMode::kSize + 4, 0);
    const char name[] = "Etiketten";
    // The name takes 9 bytes; the zero after it terminates it.
    std::copy(name, name + 9, b.begin());
    b[36] = 156;                 // size
    b[38] = 4;                   // driver extra
    // Byte 40 holding 0x0D and byte 41 holding 0x01 make the fields value 0x010D checked below.
    b[40] = 0x0D, b[41] = 0x01;  // fields: orientation, paper length and width, copies
    b[44] = 2;                   // landscape
    b[48] = 0x28, b[49] = 0x05;  // paper length 1320
    b[50] = 0x34, b[51] = 0x03;  // paper width 820
    b[54] = 0xFF, b[55] = 0xFF;  // copies -1
    b[58] = 0x58, b[59] = 0x02;  // 600 dpi
    b[70] = 'A', b[71] = '5';    // form name
    b[155] = 0x77;               // a field nothing reads
    ASSERT_TRUE(printing::IsValidDevMode(b));
    printing::DevMode m = printing::ReadDevMode(b);
    EXPECT_EQ(m.DeviceName(), "Etiketten");
    EXPECT_EQ(m.Size(), 156);
    EXPECT_EQ(m.DriverExtra(), 4);
    EXPECT_EQ(m.Fields(), 0x10Du);
    EXPECT_EQ(m.Orientation(), 2);
    EXPECT_EQ(m.PaperLength(), 1320);
    EXPECT_EQ(m.PaperWidth(), 820);
    // 0xFFFF read as a signed 16-bit value is -1.
    EXPECT_EQ(m.Copies(), -1);
    EXPECT_EQ(m.PrintQuality(), 600);
    EXPECT_EQ(m.FormName(), "A5");
    // Only the copies change, so the write may touch bytes 54 and 55 alone; byte 155 and the
    // driver-extra bytes keep their values.
    m.SetCopies(3);
    Block written = b;
    printing::WriteDevMode(written, m);
    Block expected = b;
    expected[54] = 3, expected[55] = 0;
    EXPECT_EQ(written, expected);

    // Driver at 10, device at 15, port offset 0; bytes 8 and 9 lie outside every name.
    const Block names = {10, 0, 15, 0, 0, 0, 1, 0, 'x', 0, 'C', 'U', 'P', 'S', 0, 'B', 0};
    const auto read = printing::ReadDevNames(names);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->driver, "CUPS");
    EXPECT_EQ(read->device, "B");
    // An offset of 0 reads as an empty name, though byte 0 of the block holds 10, not a
    // terminator.
    EXPECT_EQ(read->port, "");
    EXPECT_EQ(read->defaultFlags, 1);
    printing::DevNamesHeader h;
    // The header is the block's first 8 bytes; its accessors return the raw offsets.
    std::copy(names.begin(), names.begin() + 8, h.bytes);
    EXPECT_EQ(h.DriverOffset(), 10);
    EXPECT_EQ(h.DeviceOffset(), 15);
    EXPECT_EQ(h.OutputOffset(), 0);
    // Built names pack the strings right after the header: "CUPS" at 8, "B" at 8 + 5 = 13, "cups"
    // at 13 + 2 = 15.
    EXPECT_EQ(printing::MakeDevNames("CUPS", "B", "cups", 1),
              (Block{8, 0, 13, 0, 15, 0, 1, 0, 'C', 'U', 'P', 'S', 0, 'B', 0, 'c', 'u', 'p', 's', 0}));
}
