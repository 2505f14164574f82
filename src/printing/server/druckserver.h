// The print server `MU_CDruckServer`: turns a print job into a document of
// pages, lines and cells that the print manager previews and prints page by
// page. Texts of cells live in a pool of numbered strings (16 KB blocks of the
// memory manager). The document is built once per job when printing begins
// (BuildDocument of a subclass, or the built-in hex dump) and drawn page by page
// afterwards; it can also be written as plain text (TAB between cells, CR LF
// between lines) into a text output file.
//
// Positions are logical units of 0.1 mm, origin at the bottom-left corner of
// the printable area, y growing upwards.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/files/file.h"
#include "printing/druck/printjob.h"
#include "printing/server/etikettdaten.h"
#include "ui/print/print_device.h"

struct CPrintInfo;
class MU_CDruckServer;

namespace printing {
// The special page kinds: pages drawn by their page data.
inline constexpr uint16_t kPageCharacterBoxes = 1000;
inline constexpr uint16_t kPageAddressBlock = 1010;
inline constexpr uint16_t kPageAddressLabels = 1011;
inline constexpr uint16_t kPageForm = 1012;
inline constexpr uint16_t kFirstSpecialPage = 1000;
inline constexpr uint16_t kLastSpecialPage = 1020;
}  // namespace printing

// The page data of a form or special page; deleted through its destructor when
// the document is cleared. A page of a special kind is drawn by its data when
// their PageKind is the page's kind (other data, and the reserved kinds, print
// nothing); the data of other pages go to the server's DrawForm.
class MU_FormSpeicher {
public:
    virtual ~MU_FormSpeicher() = default;
    // The special page kind that these data draw; 0 for none.
    virtual uint16_t PageKind() const { return 0; }
    // Draws the page on the server's device; false when the page went to the
    // printer as raw data (the page loop leaves it open).
    virtual bool Draw(MU_CDruckServer&) { return true; }
};

struct CellRec {
    uint16_t fixedWidth = 0;
    int16_t x = 0;
    int16_t width = 0;
    uint32_t bits = 0;
    uint8_t percent = 0;  // bit 7: control characters 1 and 2 in the text

    static constexpr uint32_t kOpen = 0x80000000u;
    static constexpr uint32_t kStringMask = 0x003FFFFFu;
    static constexpr uint32_t kLayoutMask = 0xFFC00000u;  // bits 22..31
    static constexpr uint8_t kControlChars = 0x80;

    bool Open() const { return (bits & kOpen) != 0; }
    unsigned Border() const { return (bits >> 29) & 3u; }
    unsigned Align() const { return (bits >> 26) & 7u; }
    unsigned FontKind() const { return (bits >> 22) & 15u; }
    uint32_t String() const { return bits & kStringMask; }
    void SetOpen(bool on) { bits = on ? (bits | kOpen) : (bits & ~kOpen); }
    void SetBorder(unsigned b) { bits = (bits & ~(3u << 29)) | ((b & 3u) << 29); }
    void SetAlign(unsigned a) { bits = (bits & ~(7u << 26)) | ((a & 7u) << 26); }
    void SetFontKind(unsigned k) { bits = (bits & ~(15u << 22)) | ((k & 15u) << 22); }
    void SetString(uint32_t n) { bits = (bits & ~kStringMask) | (n & kStringMask); }
};

struct LineRec {
    uint8_t cellCount = 0;
    uint8_t capacity = 0;
    uint8_t nextCell = 0;
    CellRec* cells = nullptr;
    int32_t top = 0;
    int32_t baseline = 0;
    int32_t height = 0;
    uint8_t body = 0;  // 0: head line of a table, repeated after a page break
    uint8_t kind = 0;  // bits 0-3: 0 text, 1..7 rules; bit 7, bit 6: rule modifiers
    LineRec* templ = nullptr;
    LineRec* next = nullptr;

    unsigned RuleKind() const { return kind & 0x0Fu; }
};

struct PageRec {
    LineRec* firstLine = nullptr;
    LineRec* lastLine = nullptr;
    PageRec* next = nullptr;
    MU_FormSpeicher* data = nullptr;
    std::string title;  // at most 200 characters
    int16_t pageNumber = 0;
    int16_t pageCount = 0;
    uint8_t sharedLines = 0;
    uint16_t kind = 0;  // 0 table; 1000, 1010, 1011, 1012 special; others forms
};

// Character-box form (page kind 1000).
class MU_CharacterBoxForm : public MU_FormSpeicher {
public:
    uint16_t PageKind() const override { return printing::kPageCharacterBoxes; }
    bool Draw(MU_CDruckServer& server) override;
    std::string t[6];
    int32_t amount = 0;  // cents
    int16_t x1 = 0, y1 = 0;
    uint8_t secondCopy = 0;
    int16_t x2 = 0, y2 = 0;
    uint8_t header = 0;
    int16_t hx = 0, hy = 0;
};

// Address block (page kind 1010).
class MU_AddressForm : public MU_FormSpeicher {
public:
    uint16_t PageKind() const override { return printing::kPageAddressBlock; }
    bool Draw(MU_CDruckServer& server) override;
    uint8_t nameOnly = 0;
    std::string a[8];  // a0 the sender line, a1..a7
    uint8_t ownFont = 0;
    ui::Font font;  // with ownFont
    uint16_t lineSpacing = 0;
    uint8_t rotation = 0;
    uint8_t gapMode = 0;
    uint16_t x = 0, y = 0;
};

// Address labels (page kind 1011).
class MU_AddressLabels : public MU_FormSpeicher {
public:
    uint16_t PageKind() const override { return printing::kPageAddressLabels; }
    bool Draw(MU_CDruckServer& server) override;
    struct Label {
        int32_t x = 0, y = 0;
        std::string lines[8];
    };
    int32_t count = 0;   // labels to print; never more than `labels` holds
    int32_t width = 0;   // 0: raw text mode
    int32_t height = 0;  // raw text mode: lines per label - 1
    int32_t lineSpacing = 0;
    ui::Font font;
    std::string initSequence;
    uint8_t rotation = 0;
    uint8_t gapMode = 0;
    std::vector<Label> labels;
};

namespace printing {

// The page layout settings and the print server's process-wide values that the
// application sets before a job.
struct PrintServerSettings {
    int32_t TP1 = 0, TP2 = 0, TL = 0, HO = 0, BP2 = 0, BP3 = 0, BL = 0;
    int32_t SP1 = 0, SP2 = 0, SP3 = 0, XP1 = 0, XP2 = 0, SL = 0, XL = 0;
    uint8_t AW = 0;
    int32_t AX = 0, AY = 0, FX = 0, FY = 0;
    uint8_t busy = 0;
    // Hex-dump parameters (job number 200).
    const uint8_t* hexData = nullptr;
    int32_t hexLength = 0;
    uint8_t hexOem = 0;
    uint16_t hexHeadLength = 0, hexRecordLength = 0;
    std::string hexFileName;
};
PrintServerSettings& ServerEinstellungen();
void ResetServerEinstellungen();

// A picture as the print server draws it: decoded and turned once per job and
// file. `width` and `height` are the pixel size the size rules work from (after
// the turn to landscape or portrait, before the quarter turns).
struct LoadedPicture {
    std::string file;
    int rotation = 0;
    bool loaded = false;
    int32_t width = 0, height = 0;
    ui::PrintPicture picture;
};
// The size modes of PrintPictureFile: below kSizeFit the box is taken as given,
// from kSizeFit on the picture is fitted into it keeping its proportions.
inline constexpr int kSizePlain = 0;
inline constexpr int kSizeFit = 2;
// The picture type of a file name by its extension in any case (at least one
// character before it): BMP 0, GIF 1, JPEG 2, PNG 3, icon 4, TIFF 5, else -1.
int PictureTypeOfName(std::string_view fileName);

// The texts of the server.
inline constexpr const char* kTestPageText = "Testseite für Fomulardruck";
inline constexpr int kWatermarkText = 1042;
// The longest text that a pool block takes.
inline constexpr uint32_t kPoolBlockSize = 16384;
inline constexpr uint32_t kMaxPoolText = kPoolBlockSize - 3;
inline constexpr int kPoolBlocks = 512;
// The messages of a full pool: texts from a page on are missing; a hex dump
// ends after so many of so many bytes.
inline constexpr int kPoolFullText = 2901;
inline constexpr int kHexDumpCutText = 2902;
// The message of a barcode text cut to what a symbol takes (200 characters of
// text, of Code 39 characters or of URL-encoded bytes): from a page on.
inline constexpr int kBarcodeCutText = 2903;
inline constexpr size_t kMaxBarcodeText = 200;
// The raw text of address labels is cut at this length.
inline constexpr size_t kRawLabelTextMax = 20000;

}  // namespace printing

class MU_CDruckServer : public printing::PrintJob {
public:
    MU_CDruckServer();
    ~MU_CDruckServer() override;
    MU_CDruckServer(const MU_CDruckServer&) = delete;
    MU_CDruckServer& operator=(const MU_CDruckServer&) = delete;

    // Builds the document of a job; the base builds nothing.
    virtual void BuildDocument(uint16_t job);
    // Draws a form page; the base draws the test page.
    virtual void DrawForm(uint16_t form, MU_FormSpeicher* data);

    // ---- members set by the application
    std::array<ui::Font, 22> fonts_{};
    struct Pen {
        ui::COLORREF color = ui::RGB(0, 0, 0);
        int width = 0;
        ui::PenStyle style = ui::PenStyle::Solid;
    };
    std::array<Pen, 4> pens_{};
    ui::COLORREF textColorA_ = ui::RGB(0, 0, 0), textColorB_ = ui::RGB(0, 0, 0);
    int32_t topOffset_[3] = {0, 0, 0};
    int32_t left_[3] = {0, 0, 0};
    int32_t addressX_ = 0, addressY_ = 0;
    int32_t printerOffsetX_ = 0, printerOffsetY_ = 0;
    int32_t addressLineSpacing_ = 40;
    int32_t lineHeight_ = 45;
    int32_t pageTop_[3] = {0, 0, 0};
    int32_t bottom_[3] = {0, 0, 0};
    int32_t right_[3] = {0, 0, 0};
    int32_t pos_[3] = {0, 0, 0};
    int16_t pageCounter_ = 0;
    uint8_t defaultCells_ = 1;
    struct TextFile {
        int32_t reserved = 0;
        platform::FileHandle handle = platform::kInvalidFileHandle;
        int32_t lastWritten = 0;
        bool Open() const { return handle != platform::kInvalidFileHandle; }
    } textFile_;
    uint8_t lineStart_ = 0;
    uint16_t job_ = 0;
    uint8_t window_ = 0;
    uint8_t fromPreview_ = 0;
    ui::PrintDevice* pDC_ = nullptr;
    CPrintInfo* pInfo_ = nullptr;
    uint8_t formOnePageLower_ = 0;  // the form page settings' bit
    PageRec* firstPage_ = nullptr;
    PageRec* currentPage_ = nullptr;
    uint16_t pagesCreated_ = 0;
    uint16_t maxCells_ = 0;
    uint8_t watermark_ = 0;
    int32_t H_ = 0, W_ = 0;  // the drawing rectangle of the job

    // ---- the string pool
    uint32_t GetStringNr(std::string_view text);
    std::string_view GetString(uint32_t number) const;
    uint16_t PoolBlocks() const { return poolBlocks_; }
    uint16_t PoolFree() const { return poolFree_; }
    // Texts the pool cut to fit a block (counted since the document began).
    uint32_t PoolTextsCut() const { return poolCut_; }
    // Texts a full pool could not take (since the document began); the first is reported.
    uint32_t PoolTextsLost() const { return poolLost_; }
    // Whether the pool takes texts of these lengths, stored one after the other;
    // PoolTakesRun: count texts of one length, then one text of another.
    bool PoolTakes(std::initializer_list<size_t> lengths) const;
    bool PoolTakesRun(size_t count, size_t length, size_t last) const;

    // ---- the document
    PageRec* NewPage(const char* title);
    int32_t NewLine(bool noCells);
    void BeginRow(uint8_t body);
    int32_t AddColumn(uint8_t percent, uint8_t align);
    void PutText(std::string_view text);
    void AddRule(int kind, int modifier);
    void AddTopRule(bool twice);
    void AddBottomRule(bool twice);
    bool PageBreakIfNeeded();
    bool AddTableRule(const LineRec& first, bool top);
    void PutTwoEmptyTexts();
    void SelectPage(int number);
    void ClearDocument();
    LineRec* CurrentLine() const { return currentPage_ ? currentPage_->lastLine : nullptr; }
    int PageCount() const;
    // Sets the three current positions from the page tops and the top offsets.
    void SetPositions();
    // The page metrics of a job from the page size (logical units).
    void ComputeMetrics(int32_t H, int32_t W, bool landscape);

    // ---- output
    // The print job's entry points: nothing while one of them runs (the busy
    // flag of the settings); else BeginJob and PrintPage.
    void BeginPrintingCallback(ui::PrintDevice& dc, CPrintInfo& info, const printing::PrintJobFrame& frame) override;
    bool PrintPageCallback(ui::PrintDevice& dc, CPrintInfo& info) override;
    void BeginJob(ui::PrintDevice& dc, CPrintInfo& info, const printing::PrintJobFrame& frame = {});
    // The job's orientation is landscape (from its begin).
    bool Landscape() const { return landscape_; }
    bool PrintPage(ui::PrintDevice& dc, CPrintInfo& info);
    void DrawTable();
    // Raw bytes to the printer; false when the device takes none.
    bool SendRaw(std::string_view text, ui::PrintDevice& dc, bool translate);
    void HexDump(const char* fileName, const uint8_t* data, int32_t length, bool oem, uint16_t headLength,
                 uint16_t recordLength);

    // ---- barcodes
    // Length of the symbol in logical units (negative for orientations 2 and
    // 3; 0 for QR codes and refused EAN texts). An EAN text that cannot be
    // drawn sets `error` (when given) to its message.
    // A text longer than the symbol takes is cut; a cut in a drawing call is
    // counted and the first of a document is reported with its page.
    int DrawBarcode(int x, int y, int orientation, std::string_view text, int moduleWidth, int barHeight, int bleed,
                    int kind, bool url, bool measure, std::string* error = nullptr);
    // Barcode texts drawn cut (since the document began); the first is reported.
    uint32_t BarcodeTextsCut() const { return barcodeCut_; }
    bool DrawQrCode(std::string_view text, int moduleWidth, int moduleHeight, int bleed, bool url, bool measure);

    // ---- pictures and rich text (bilddruck.cpp) and the form fonts (formdruck.cpp)
    // Prints a picture file with its top-left corner at (x, y), the picture
    // extending downwards; answers the printed height (0 when the picture could
    // not be loaded). x = -1 centres between the edges, another negative x
    // centres at -x, x above 19,999 puts the right end at x - 20,000; a negative
    // y centres vertically at -y. Each file is decoded once per job.
    int PrintPictureFile(std::string_view fileName, int x, int y, int rotation, int sizeMode, int width, int height);
    // The same with x shifted outwards by the page's horizontal shift and y
    // counted downwards from the head offset; plain size or fitted.
    int PrintPicture(std::string_view fileName, int x, int y, int rotation, int width, int height);
    int PrintPictureFit(std::string_view fileName, int x, int y, int rotation, int width, int height);
    // Prints rich text (at most `length` bytes of RTF) from character `first`
    // into x..right, y..bottom; answers the first character not printed, or 0
    // when all was.
    size_t PrintRichText(int x, int y, int right, int bottom, std::string_view rtf, size_t length, size_t first);
    // The special pages, each drawn for its page data (MU_FormSpeicher::Draw).
    bool DrawCharacterBoxForm(const MU_CharacterBoxForm& f);
    bool DrawAddressBlock(const MU_AddressForm& f);
    bool DrawAddressLabels(const MU_AddressLabels& f);
    // Selects built-in font 0 for number 0 and font n + 1 for n (1 to 20).
    void SelectFormFont(int number);
    // Forgets the decoded pictures (a job begins, the document is cleared).
    void DropPictures() { pictures_.clear(); }
    size_t PicturesHeld() const { return pictures_.size(); }

    // Selects pen n (0 to 3) of pens_.
    void SelectPen(int n);

protected:
    void SelectFontKind(unsigned kind);
    void DrawTestPage();
    void DrawWatermark();

private:
    void WriteTextFile(std::string_view bytes);
    bool EnsureCells(LineRec* line, unsigned n);
    void FreeLines(PageRec* page);
    void LayoutCells(LineRec* line);
    void AddRuleLine(uint8_t kind, int32_t height);
    void DrawTextRow(const LineRec& line, int& lastStartX);
    void DrawRule(const LineRec& line);
    void DrawControlText(std::string_view text, int& startX, int baseline, int height, const ui::Bounds& rect);

    std::array<PtrRec, printing::kPoolBlocks> pool_;
    uint16_t poolBlocks_ = 0;
    uint16_t poolFree_ = 1;
    uint32_t poolCut_ = 0;
    uint32_t poolLost_ = 0;
    uint32_t barcodeCut_ = 0;
    void ReportBarcodeCut();
    bool landscape_ = false;
    bool holdPage_ = false;  // NewLine stays on the page (a closing rule)
    int32_t lastFree_ = 0;
    unsigned fontKind_ = 0;                          // the font kind selected while a table is drawn
    std::vector<printing::LoadedPicture> pictures_;  // decoded in this job
    const printing::LoadedPicture& LoadPicture(std::string_view fileName, int rotation);
};

namespace printing {

// The bytes SendRaw sends for a text: the escapes resolved (translate), or the
// characters converted by the conversion mode (1: the DOS code page 850, 2: the
// German national characters of 7-bit printers).
std::string TranslateRawEscapes(std::string_view text);
std::string ConvertRawText(std::string_view text, uint8_t mode);
// Code page 850 from the Windows code page (characters without a place there
// become '?').
uint8_t WindowsToCp850(uint8_t c);

// UTF-8 of a text of the Windows code page, cut at 200 characters (`cut`, when
// given, tells whether characters were left out).
std::string TextToUtf8(std::string_view text, bool* cut = nullptr);
// UTF-8, then letters and digits kept, blank as '+', every other byte %XX; cut
// at 200 characters like TextToUtf8.
std::string UrlEncode(std::string_view text, bool* cut = nullptr);

}  // namespace printing
