// Records shared between the document, the viewer, the signatures and the frame.

export type StampKind = 'signature' | 'initials' | 'stamp' | 'textbox';
export type TextDir = 'rtl' | 'ltr';

/** One item placed on a page. Coordinates are page units (PDF points of the
 *  page as displayed, rotation applied), origin top-left, y downwards. */
export interface Stamp {
  id: string;
  page: number;
  kind: StampKind;
  x: number;
  y: number;
  width: number;
  height: number;
  /** Image stamps: PNG or JPEG data URL. Text boxes: ''. */
  image: string;
  /** Image stamps: width / height. Text boxes: 0. */
  ratio: number;
  assetId?: string;
  text?: string;
  fontSize?: number;
  dir?: TextDir;
  autoDir?: boolean;
  color?: string;
}

export type NewStamp = Omit<Stamp, 'id'>;

export const TEXTBOX_DEFAULTS = { fontSize: 12, dir: 'rtl' as TextDir, color: '#181c27' };

export type DocumentOrigin =
  | { kind: 'local'; path?: string }
  | {
      kind: 'cloud';
      /** Ids and revisions are the service's, opaque: kept and sent back as received. */
      documentId: string | number;
      revision: string | number;
      signable: boolean;
      tenantId: string | number | null;
      status: string;
    };

export interface DocumentFile {
  name: string;
  bytes: Uint8Array;
  origin: DocumentOrigin;
}

/** What the next click on a page places. */
export interface ArmedItem {
  kind: StampKind;
  image: string;
  ratio: number;
  assetId?: string;
  label: string;
  text?: string;
  dir?: TextDir;
}

export interface PageSize {
  width: number;
  height: number;
}
