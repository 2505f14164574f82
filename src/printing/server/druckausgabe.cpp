// The print server's output: the entry points of the print manager, the table
// renderer with its rules, the special pages, raw printer data, the hex dump,
// the test page and the watermark.
#include "printing/server/druckserver.h"

void MU_CDruckServer::DrawTestPage()
{
    if (!m_pDC)
        return;
    const ui::PrintFont before = m_pDC->Font();
    const unsigned align = m_pDC->TextAlign();
    m_pDC->SelectFont(m_fonts[0]);
    m_pDC->SetTextAlign(ui::kAlignCenter | ui::kAlignTop);
    m_pDC->TextOut(m_right[0] / 2, m_pageTop[0] - m_topOffset[1], printing::kTestPageText);
    m_pDC->SetTextAlign(align);
    m_pDC->SelectFont(before);
}
