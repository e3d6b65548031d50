// Builds ui/public/sample.pdf: a two-page A4 service agreement in Hebrew with
// blanks and signature lines, set in an embedded Culmus font.
//   npx tsx scripts/make-sample-pdf.ts
//
// pdf-lib lays text out with fontkit, which reverses a whole string written in
// a right-to-left script, digits and Latin words included. Those left-to-right
// runs are therefore reversed beforehand, so they come out readable. PDF
// readers undo the visual order when extracting, giving the logical text.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { PDFDocument, rgb, type PDFFont, type PDFPage } from '@cantoo/pdf-lib';
import fontkit from '@pdf-lib/fontkit';

const FONT_DIR = '/usr/share/fonts/truetype/culmus';
const OUT = fileURLToPath(new URL('../ui/public/sample.pdf', import.meta.url));

const A4: [number, number] = [595.28, 841.89];
const MARGIN = 64;
const RIGHT = A4[0] - MARGIN;
const LEFT = MARGIN;

const INK = rgb(0.094, 0.11, 0.153);
const MUTED = rgb(0.435, 0.467, 0.549);
const BRAND = rgb(0.122, 0.247, 0.82);
const RULE = rgb(0.768, 0.788, 0.839);

// The text avoids brackets: fontkit does not mirror them in right-to-left runs.
// Runs written left to right inside a right-to-left line: Latin words and
// numbers, with the separators that belong inside them (1.1, 50%, 14:00).
const LTR_RUN = /[A-Za-z0-9](?:[A-Za-z0-9.,:/%-]*[A-Za-z0-9%])?/g;

/** A right-to-left line prepared for fontkit's whole-string reversal. */
export function visualOrder(line: string): string {
  return line.replace(LTR_RUN, (run) => [...run].reverse().join(''));
}

interface Fonts {
  regular: PDFFont;
  bold: PDFFont;
}

class Writer {
  y: number;
  constructor(
    readonly page: PDFPage,
    readonly fonts: Fonts,
  ) {
    this.y = A4[1] - 118;
  }

  /** A right-aligned Hebrew line; returns the x where its text begins. */
  rtl(text: string, size: number, options: { bold?: boolean; color?: typeof INK; right?: number } = {}): number {
    const font = options.bold ? this.fonts.bold : this.fonts.regular;
    const visual = visualOrder(text);
    const width = font.widthOfTextAtSize(visual, size);
    const x = (options.right ?? RIGHT) - width;
    this.page.drawText(visual, { x, y: this.y, size, font, color: options.color ?? INK });
    return x;
  }

  /** A label followed (to its left) by a line to write on. */
  blank(label: string, length: number, options: { right?: number; size?: number } = {}) {
    const size = options.size ?? 11;
    const x = this.rtl(label, size, { right: options.right });
    this.page.drawLine({
      start: { x: x - 6 - length, y: this.y - 2 },
      end: { x: x - 6, y: this.y - 2 },
      thickness: 0.7,
      color: RULE,
    });
  }

  /** A paragraph wrapped to the text width, right-aligned line by line. */
  paragraph(text: string, size = 11, indent = 0) {
    const words = text.split(' ');
    const width = RIGHT - indent - LEFT;
    let line = '';
    const flush = () => {
      this.rtl(line, size, { right: RIGHT - indent });
      this.y -= size * 1.55;
      line = '';
    };
    for (const word of words) {
      const next = line ? `${line} ${word}` : word;
      if (line && this.fonts.regular.widthOfTextAtSize(next, size) > width) flush();
      line = line ? `${line} ${word}` : word;
    }
    if (line) flush();
  }

  heading(text: string) {
    this.y -= 10;
    this.rtl(text, 13, { bold: true, color: BRAND });
    this.y -= 22;
  }

  space(points: number) {
    this.y -= points;
  }
}

function header(page: PDFPage, fonts: Fonts) {
  const top = A4[1] - 48;
  page.drawText('Quillo', { x: LEFT, y: top, size: 16, font: fonts.bold, color: BRAND });
  const label = 'מסמך לדוגמה';
  page.drawText(label, {
    x: RIGHT - fonts.bold.widthOfTextAtSize(label, 11),
    y: top + 6,
    size: 11,
    font: fonts.bold,
    color: INK,
  });
  const english = 'Sample document';
  page.drawText(english, {
    x: RIGHT - fonts.regular.widthOfTextAtSize(english, 8.5),
    y: top - 6,
    size: 8.5,
    font: fonts.regular,
    color: MUTED,
  });
  page.drawLine({ start: { x: LEFT, y: top - 18 }, end: { x: RIGHT, y: top - 18 }, thickness: 0.8, color: RULE });
}

// Drawn last, so extraction reads the page number after the page's text.
function footer(page: PDFPage, fonts: Fonts, number: number, total: number) {
  const footer = visualOrder(`עמוד ${number} מתוך ${total}`);
  page.drawText(footer, {
    x: (A4[0] - fonts.regular.widthOfTextAtSize(footer, 9)) / 2,
    y: 36,
    size: 9,
    font: fonts.regular,
    color: MUTED,
  });
}

function signatureBlock(w: Writer, title: string, right: number) {
  const top = w.y;
  w.rtl(title, 12, { bold: true, right });
  w.y -= 30;
  w.blank('שם:', 150, { right });
  w.y -= 34;
  w.blank('חתימה:', 132, { right });
  w.y -= 34;
  w.blank('תאריך:', 134, { right });
  w.y = top;
}

export async function makeSample(): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  doc.registerFontkit(fontkit);
  const fonts: Fonts = {
    regular: await doc.embedFont(readFileSync(`${FONT_DIR}/SimpleCLM-Medium.ttf`), { subset: false }),
    bold: await doc.embedFont(readFileSync(`${FONT_DIR}/SimpleCLM-Bold.ttf`), { subset: false }),
  };
  doc.setTitle('Quillo — מסמך לדוגמה', { showInWindowTitleBar: false });
  doc.setLanguage('he-IL');
  doc.setProducer('Quillo');
  doc.setCreator('Quillo');
  const fixed = new Date(Date.UTC(2025, 0, 1));
  doc.setCreationDate(fixed);
  doc.setModificationDate(fixed);

  // Page 1
  const one = doc.addPage(A4);
  header(one, fonts);
  const w = new Writer(one, fonts);
  w.rtl('הסכם למתן שירותי עיצוב', 20, { bold: true });
  w.y -= 34;
  w.blank('נערך ונחתם ביום:', 140);
  w.y -= 32;
  w.rtl('בין: סטודיו קווילו לעיצוב בע״מ, להלן ״הסטודיו״', 11);
  w.y -= 26;
  w.blank('לבין:', 190);
  w.y -= 26;
  w.blank('ת״ז / ח״פ:', 160);
  w.y -= 20;
  w.rtl('להלן ״הלקוח״', 11, { color: MUTED });
  w.y -= 24;

  w.heading('1. מטרת ההסכם');
  w.paragraph('1.1 הסטודיו יעצב עבור הלקוח זהות חזותית: לוגו, כרטיס ביקור ותבנית למצגת, כמפורט בהצעת המחיר המצורפת.', 11, 0);
  w.paragraph('1.2 הלקוח ימסור לסטודיו את כל החומרים הדרושים לעבודה בתוך 7 ימים ממועד החתימה על הסכם זה.', 11, 0);

  w.heading('2. לוח זמנים');
  w.paragraph('2.1 הסטודיו יציג ללקוח שתי חלופות ראשונות בתוך 14 ימי עבודה מקבלת החומרים.', 11, 0);
  w.paragraph('2.2 הלקוח רשאי לבקש עד שלושה סבבי תיקונים ללא תשלום נוסף. סבב נוסף יתומחר בנפרד.', 11, 0);

  w.heading('3. תמורה ותשלום');
  w.blank('3.1 התמורה הכוללת בשקלים, בתוספת מע״מ:', 120);
  w.y -= 24;
  w.paragraph('3.2 מחצית מהתמורה תשולם עם החתימה על ההסכם, והיתרה עם מסירת הקבצים הסופיים.', 11, 0);
  w.paragraph('3.3 התשלום יבוצע בהעברה בנקאית בתוך 30 ימים ממועד הוצאת החשבונית.', 11, 0);

  footer(one, fonts, 1, 2);

  // Page 2
  const two = doc.addPage(A4);
  header(two, fonts);
  const v = new Writer(two, fonts);
  v.heading('4. זכויות יוצרים');
  v.paragraph('4.1 עם התשלום המלא יועברו ללקוח כל הזכויות בעבודה הסופית שנבחרה.', 11, 0);
  v.paragraph('4.2 הסטודיו רשאי להציג את העבודה בתיק העבודות שלו, אלא אם הלקוח ביקש אחרת בכתב.', 11, 0);

  v.heading('5. סודיות');
  v.paragraph('5.1 הצדדים ישמרו בסוד כל מידע עסקי שיגיע אליהם במסגרת העבודה, גם לאחר סיומה.', 11, 0);

  v.heading('6. ביטול');
  v.paragraph('6.1 כל צד רשאי לבטל את ההסכם בהודעה בכתב של 14 ימים מראש.', 11, 0);
  v.paragraph('6.2 במקרה של ביטול ישלם הלקוח עבור העבודה שבוצעה עד למועד הביטול.', 11, 0);

  v.heading('7. הערות נוספות');
  v.blank('', RIGHT - LEFT - 6);
  v.y -= 28;
  v.blank('', RIGHT - LEFT - 6);
  v.y -= 40;

  v.rtl('ולראיה באו הצדדים על החתום:', 12, { bold: true });
  v.y -= 40;
  signatureBlock(v, 'הסטודיו', RIGHT);
  signatureBlock(v, 'הלקוח', A4[0] / 2 - 10);
  footer(two, fonts, 2, 2);

  return doc.save({ useObjectStreams: false });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  writeFileSync(OUT, await makeSample());
  console.log(`wrote ${OUT}`);
}
